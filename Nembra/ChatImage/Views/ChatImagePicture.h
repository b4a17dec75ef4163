#pragma once

#include "Nembra/Dashboard/WorkFile.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

class ThumbnailService;
class Workspace;

// The picture of one image message, painted from the workspace's cache so that no copy outlives a
// sign-out in QML's own image cache. A delegate that gets another file, or the same one again, asks
// anew: a cached picture shows at once and a failed one is tried again.
class ChatImagePicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(QVariant file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(bool mine READ mine WRITE setMine NOTIFY mineChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSizeF pictureSize READ pictureSize NOTIFY statusChanged)
    Q_PROPERTY(QSize pixels READ pixels NOTIFY statusChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileChanged)

public:
    enum Status { Loading, Shown, Unavailable };
    Q_ENUM(Status)

    explicit ChatImagePicture(QQuickItem* parent = nullptr);

    QObject* workspace() const;
    void setWorkspace(QObject* workspace);
    QVariant file() const { return m_file ? QVariant::fromValue(*m_file) : QVariant(); }
    void setFile(const QVariant& file);
    bool mine() const { return m_mine; }
    void setMine(bool mine);
    Status status() const { return m_status; }
    QSizeF pictureSize() const;
    QSize pixels() const { return m_image.size(); }
    QString fileName() const { return m_file ? m_file->name() : QString(); }

    // Shows the whole file in the preview.
    Q_INVOKABLE void open();

    void paint(QPainter* painter) override;

signals:
    void workspaceChanged();
    void fileChanged();
    void mineChanged();
    void statusChanged();

private:
    void ask();
    void take(const QString& key);

    QPointer<Workspace> m_workspace;
    QPointer<ThumbnailService> m_service;
    std::optional<WorkFile> m_file;
    bool m_mine = false;
    Status m_status = Loading;
    QImage m_image;
    QString m_key;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_account;
};

} // namespace Nembra
