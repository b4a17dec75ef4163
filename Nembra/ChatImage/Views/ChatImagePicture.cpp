/*
 * Paints one chat image and keeps it in step with the thumbnail service. A change of workspace,
 * file or account runs ask(), which drops the old picture and requests anew; when the service
 * answers Loading, its finished signal later leads to take(), which fetches the image if the key
 * is this item's. Both then emit statusChanged and ask for a repaint, and paint() draws just what
 * m_image holds.
 */
#include "ChatImagePicture.h"

#include "Nembra/ChatImage/ChatThumbnail.h"
#include "Nembra/ChatImage/ThumbnailService.h"
#include "Nembra/Workspace/Workspace.h"

#include <QPainter>
#include <QPainterPath>

namespace Nembra {

ChatImagePicture::ChatImagePicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QObject* ChatImagePicture::workspace() const
{
    return m_workspace;
}

void ChatImagePicture::setWorkspace(QObject* workspace)
{
    auto* next = qobject_cast<Workspace*>(workspace);
    if (next == m_workspace)
        return;
    // Cut before the switch, or a finish or account change of the former service would still reach
    // this item.
    disconnect(m_finished);
    disconnect(m_account);
    m_workspace = next;
    m_service = ThumbnailService::of(next);
    if (m_service) {
        m_finished = connect(m_service, &ThumbnailService::finished, this, &ChatImagePicture::take);
        m_account = connect(m_service, &ThumbnailService::accountChanged, this, &ChatImagePicture::ask);
    }
    emit workspaceChanged();
    ask();
}

void ChatImagePicture::setFile(const QVariant& file)
{
    m_file = file.canConvert<WorkFile>() ? std::optional(file.value<WorkFile>()) : std::nullopt;
    emit fileChanged();
    // Every binding counts as coming on screen, the same file included.
    ask();
}

void ChatImagePicture::setMine(bool mine)
{
    if (m_mine == mine)
        return;
    m_mine = mine;
    emit mineChanged();
    // pictureSize is computed from m_mine as well, and its property is notified by statusChanged.
    emit statusChanged();
}

QSizeF ChatImagePicture::pictureSize() const
{
    return ChatThumbnail::displaySize(m_image.size(), m_mine);
}

void ChatImagePicture::open()
{
    if (m_workspace && m_file)
        m_workspace->setPreview(m_file);
}

void ChatImagePicture::ask()
{
    m_image = QImage();
    m_key = m_service && m_file ? m_service->key(*m_file) : QString();
    const ThumbnailService::State state =
        m_service && m_file ? m_service->request(*m_file) : ThumbnailService::State::Unavailable;
    if (state == ThumbnailService::State::Shown)
        m_image = m_service->image(*m_file);
    // A Shown answer whose image turns out null counts as Unavailable, so Shown implies a picture.
    m_status = state == ThumbnailService::State::Loading ? Loading : m_image.isNull() ? Unavailable : Shown;
    emit statusChanged();
    update();
}

void ChatImagePicture::take(const QString& key)
{
    // The signal reaches every picture, so another file's key, or an end after this item has
    // settled, is ignored.
    if (key != m_key || m_status != Loading || !m_file)
        return;
    m_image = m_service->image(*m_file);
    m_status = m_image.isNull() ? Unavailable : Shown;
    emit statusChanged();
    update();
}

void ChatImagePicture::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    QPainterPath clip;
    clip.addRoundedRect(boundingRect(), 9, 9);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(boundingRect(), m_image);
}

} // namespace Nembra
