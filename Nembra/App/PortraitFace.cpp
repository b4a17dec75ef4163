/*
 * Draws a portrait, still or animated, or the label's initial while there is no picture. A new
 * key, workspace or account goes through restart(), which starts a new round, clears the picture
 * and asks the portrait cache; the answer arrives in show() and a timer asks again later. Motion's
 * ticks move `m_frame` through advance(), and updatePaintNode() uploads the matching image when
 * `m_textureStale` is set. Images are drawn once per frame and kept until forgetPrepared(), which
 * must run whenever something that affects their look changes.
 */
#include "Nembra/App/PortraitFace.h"

#include "Nembra/App/Motion.h"
#include "Nembra/App/OnScreen.h"
#include "Nembra/Portraits/AvatarGeometry.h"
#include "Nembra/Workspace/Workspace.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

namespace Nembra {

namespace {

// Being signed out and having no workspace both give an empty value, so moving between them counts
// as no change.
std::optional<QUuid> accountOf(const Workspace* workspace)
{
    if (!workspace || !workspace->signedSession())
        return std::nullopt;
    return workspace->signedSession()->account.id();
}

// Waits for the cache and hands the answer to the face, unless the face, its round or its account
// went meanwhile.
QCoro::Task<> request(QPointer<PortraitFace> face, QPointer<Workspace> workspace, Portrait key, LoginSession login,
                      std::function<void(std::optional<PortraitImage>)> done)
{
    // The parameters are taken by value because references could dangle while the coroutine is
    // suspended. The QPointers turn null if their objects are deleted meanwhile, hence the test
    // after the wait.
    std::optional<PortraitImage> image = co_await workspace->portraits().image(std::move(key), login);
    if (face && workspace && accountOf(workspace) == login.account.id())
        done(std::move(image));
}

} // namespace

PortraitFace::PortraitFace(QQuickItem* parent) : QQuickItem(parent), m_onScreen(new OnScreen(this))
{
    setFlag(ItemHasContents);
    // Both signals can change what animating() answers, and with it the frame to show: a face that
    // stops playing goes back to frame 0.
    const auto replay = [this] {
        updateWatch();
        advance(frameIndex());
        emit pictureChanged();
    };
    connect(&Motion::instance(), &Motion::changed, this, replay);
    connect(m_onScreen, &OnScreen::shownChanged, this, replay);
}

PortraitFace::~PortraitFace()
{
    Motion::instance().unwatch(this);
}

QObject* PortraitFace::workspace() const
{
    return m_workspace;
}

void PortraitFace::setWorkspace(QObject* workspace)
{
    // An object of another type becomes null, which clears the workspace.
    auto* model = qobject_cast<Workspace*>(workspace);
    if (model == m_workspace)
        return;
    // Otherwise the former workspace's session changes would still reach this face.
    disconnect(m_sessionConnection);
    m_workspace = model;
    if (model)
        m_sessionConnection = connect(model, &Workspace::signedSessionChanged, this, &PortraitFace::sessionChanged);
    m_account = accountOf(model);
    emit workspaceChanged();
    restart();
}

void PortraitFace::setKey(const QVariant& key)
{
    // A value that is no Portrait, such as undefined from QML, clears the key, and the restart
    // below then leaves the initial showing.
    if (!key.canConvert<Portrait>()) {
        if (!m_hasKey)
            return;
        m_hasKey = false;
        m_key = Portrait();
    } else {
        const Portrait value = key.value<Portrait>();
        if (m_hasKey && value == m_key)
            return;
        m_hasKey = true;
        m_key = value;
    }
    emit keyChanged();
    restart();
}

// These properties only alter the drawing, so the images are made anew but the portrait isn't
// asked for again.
#define NB_FACE_SETTER(setter, member, type)                                                                          \
    void PortraitFace::setter(type value)                                                                              \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit appearanceChanged();                                                                                      \
        forgetPrepared();                                                                                              \
    }
NB_FACE_SETTER(setLabel, m_label, const QString&)
NB_FACE_SETTER(setFill, m_fill, const QColor&)
NB_FACE_SETTER(setStrokeColor, m_strokeColor, const QColor&)
NB_FACE_SETTER(setStrokeWidth, m_strokeWidth, qreal)
NB_FACE_SETTER(setRadius, m_radius, qreal)
NB_FACE_SETTER(setTextColor, m_textColor, const QColor&)
#undef NB_FACE_SETTER

bool PortraitFace::animating() const
{
    return m_image && m_image->animated() && m_onScreen->shown() && Motion::instance().plays();
}

int PortraitFace::frameIndex() const
{
    if (!animating() || !m_workspace)
        return 0;
    return frameAt(m_workspace->portraits().clock()->now().toMSecsSinceEpoch());
}

// Needs a picture; both callers check animating() first. The time since the start is passed in
// seconds: 1500 ms becomes 1.5.
int PortraitFace::frameAt(qint64 now) const
{
    return int(m_image->index(double(now - m_start) / 1000.0));
}

void PortraitFace::componentComplete()
{
    QQuickItem::componentComplete();
    // While QML is still setting the initial properties, restart() doesn't ask. This call makes
    // the one request for all of them.
    restart();
}

void PortraitFace::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateWatch();
    // Images are drawn at the window's pixel ratio and the texture is made by the window, so a
    // change of either calls for new ones.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        forgetPrepared();
}

void PortraitFace::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the images.
    if (newGeometry.size() != oldGeometry.size())
        forgetPrepared();
}

void PortraitFace::sessionChanged()
{
    const std::optional<QUuid> account = accountOf(m_workspace);
    // The session can change while the account stays the same; the picture is then kept.
    if (account == m_account)
        return;
    m_account = account;
    restart();
}

void PortraitFace::restart()
{
    // Raising the number first makes answers and timers of earlier rounds void: after a step from
    // 4 to 5, a timer calling ask(4) returns at once and its chain ends.
    ++m_round;
    show(std::nullopt);
    if (isComponentComplete())
        ask(m_round);
}

void PortraitFace::ask(quint64 round)
{
    if (round != m_round || !m_hasKey || !m_workspace || !m_workspace->signedSession())
        return;
    const QPointer<PortraitFace> self(this);
    request(self, m_workspace, m_key, *m_workspace->signedSession(), [self, round](std::optional<PortraitImage> image) {
        if (!self || round != self->m_round)
            return;
        // An empty answer is shown too, so a portrait that is gone gives way to the initial.
        self->show(std::move(image));
        const std::shared_ptr<Clock>& clock = self->m_workspace->portraits().clock();
        // Asks again under the same round, whether or not a picture came, so the chain goes on
        // until a restart or the face's end.
        self->m_nextRound = clock->singleShot(clock->now().addSecs(roundSeconds), [self, round] {
            if (self)
                self->ask(round);
        });
    });
}

void PortraitFace::show(std::optional<PortraitImage> image)
{
    // From nothing to nothing: the prepared initial stays as it is.
    if (!image && !m_image)
        return;
    m_image = std::move(image);
    m_start = m_image ? m_image->start.toMSecsSinceEpoch() : 0;
    // The old number may not exist in the new picture, so it is reset before advance() picks the
    // current frame.
    m_frame = 0;
    forgetPrepared();
    updateWatch();
    advance(frameIndex());
    emit pictureChanged();
}

void PortraitFace::updateWatch()
{
    Motion& motion = Motion::instance();
    // Motion's plays() isn't tested here; the tick handler checks it through animating().
    if (!(m_image && m_image->animated() && m_onScreen->shown())) {
        motion.unwatch(this);
        disconnect(m_tick);
        m_tick = {};
        return;
    }
    motion.watch(this);
    // Only animated faces on screen hear the clock. A frame usually lasts several ticks: the face is
    // drawn again only when it changes.
    if (!m_tick)
        m_tick = connect(&motion, &Motion::frame, this, [this] {
            if (!animating() || !m_workspace)
                return;
            advance(frameAt(Motion::instance().tickTime(*m_workspace->portraits().clock())));
        });
}

void PortraitFace::advance(int frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    m_textureStale = true;
    update();
}

void PortraitFace::forgetPrepared()
{
    m_prepared.clear();
    m_initial = QImage();
    m_textureStale = true;
    update();
}

QImage PortraitFace::drawn(const QImage* frame) const
{
    // Before the item is in a window, a ratio of 1 stands in.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // An item of 32 by 32 at ratio 1.5 gets 48 by 48 pixels. An empty size gives a null image,
    // which can't be painted on.
    QImage image((size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // Lets drawFace() work in the item's own coordinates at any ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawFace(painter, frame);
    return image;
}

const QImage& PortraitFace::shownImage()
{
    if (!m_image) {
        if (m_initial.isNull())
            m_initial = drawn(nullptr);
        return m_initial;
    }
    // forgetPrepared() empties the list; it is refilled with null images, each drawn when its
    // frame is first shown and reused in later loops.
    if (m_prepared.size() != m_image->frames.size())
        m_prepared = QList<QImage>(m_image->frames.size());
    QImage& made = m_prepared[m_frame];
    if (made.isNull())
        made = drawn(&m_image->frames.at(m_frame));
    return made;
}

// Qt calls this while the GUI thread is blocked, so the members can be read and changed without a
// lock.
QSGNode* PortraitFace::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    const QImage& image = shownImage();
    // Happens when the item has no size. Returning null leaves the item without a node.
    if (image.isNull()) {
        delete node;
        return nullptr;
    }
    auto* face = static_cast<QSGImageNode*>(node);
    if (!face) {
        face = window()->createImageNode();
        // The node deletes the texture it is given when it gets the next one, and when it goes.
        face->setOwnsTexture(true);
        face->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, even if the image hasn't changed.
        m_textureStale = true;
    }
    if (m_textureStale) {
        face->setTexture(window()->createTextureFromImage(image));
        m_textureStale = false;
    }
    face->setRect(boundingRect());
    return face;
}

void PortraitFace::drawFace(QPainter& painter, const QImage* frame) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, width(), height());
    QPainterPath outline;
    outline.addRoundedRect(square, m_radius, m_radius);
    painter.fillPath(outline, m_fill);
    if (frame) {
        // Fill the square, cutting off what overflows.
        const QSizeF cover = QSizeF(frame->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // A frame of 200 by 100 in a 40 by 40 square is scaled to 80 by 40 and placed at (-20, 0),
        // so 20 are cut off on each side.
        const QRectF target(square.center() - QPointF(cover.width() / 2, cover.height() / 2), cover);
        painter.save();
        painter.setClipPath(outline);
        painter.drawImage(target, *frame);
        // Lifts the clip, which would otherwise cut the outer half of the stroke at the rounded
        // corners.
        painter.restore();
    } else {
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(m_textColor);
        painter.drawText(square, Qt::AlignCenter, AvatarGeometry::initialOf(m_label));
    }
    // Qt draws a pen of width 0 as a one-pixel line, so no stroke has to mean no drawing.
    if (m_strokeWidth > 0) {
        painter.setPen(QPen(m_strokeColor, m_strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

} // namespace Nembra
