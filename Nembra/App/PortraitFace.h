#pragma once

#include "Nembra/Dashboard/Portrait.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Nembra {

class OnScreen;
class Workspace;

// One picture of an avatar: asks the workspace's picture cache for its key, shows the initial of its
// label until a picture is there, plays an animation on the shared frame clock, and asks again a
// second after the cache would load afresh, so that a changed picture shows within a minute.
class PortraitFace : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY pictureChanged)
    Q_PROPERTY(int frameIndex READ frameIndex NOTIFY pictureChanged)

public:
    static constexpr int roundSeconds = 61;

    explicit PortraitFace(QQuickItem* parent = nullptr);
    ~PortraitFace() override;

    QObject* workspace() const;
    void setWorkspace(QObject* workspace);
    QVariant key() const { return QVariant::fromValue(m_key); }
    void setKey(const QVariant& key);
    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QColor fill() const { return m_fill; }
    void setFill(const QColor& color);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    bool hasPicture() const { return m_image.has_value(); }
    // An animation plays now: a picture of several frames, on screen, and motion may play.
    bool animating() const;
    int frameIndex() const;

signals:
    void workspaceChanged();
    void keyChanged();
    void appearanceChanged();
    void pictureChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void restart();
    void ask(quint64 round);
    void show(std::optional<PortraitImage> image);
    void updateWatch();
    void sessionChanged();
    // The picture's frame at that time, in milliseconds since the epoch.
    int frameAt(qint64 now) const;
    // Shows that frame, drawing again only when it is another one.
    void advance(int frame);
    // The shape, filled, with the picture's frame (or else the initial) and the stroke.
    void drawFace(QPainter& painter, const QImage* frame) const;
    // What the face shows now, drawn at its pixel size on first use; null while it has no size.
    const QImage& shownImage();
    QImage drawn(const QImage* frame) const;
    void forgetPrepared();

    QPointer<Workspace> m_workspace;
    Portrait m_key;
    bool m_hasKey = false;
    QString m_label;
    QColor m_fill;
    QColor m_strokeColor;
    qreal m_strokeWidth = 0;
    qreal m_radius = 0;
    QColor m_textColor;
    std::optional<PortraitImage> m_image;
    // The picture's start in milliseconds since the epoch: converting dates at every tick costs.
    qint64 m_start = 0;
    // The frame shown now, chosen at the last tick of the frame clock.
    int m_frame = 0;
    // One per frame of the picture, null until first shown, and the initial: a change of frame then
    // only hands another image to the scene graph.
    QList<QImage> m_prepared;
    QImage m_initial;
    // The scene graph's texture no longer shows the shown image.
    bool m_textureStale = true;
    std::optional<QUuid> m_account;
    // Every restart begins a new round; answers of an older round are dropped.
    quint64 m_round = 0;
    // The next round's timer; gone with the face.
    std::unique_ptr<QObject> m_nextRound;
    QMetaObject::Connection m_sessionConnection;
    // To the frame clock, while the face is an animation on screen.
    QMetaObject::Connection m_tick;
    // Whether the face can be seen: one scrolled out of its list or in a covered window stops.
    OnScreen* m_onScreen;
};

} // namespace Nembra
