#pragma once

#include "Nembra/Dashboard/WorkFile.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>

namespace Nembra {

class Workspace;

// The pictures of the window's image messages over the workspace's image cache: a cached picture is
// given at once, and every view that asks for one file while it loads waits on the same request.
// Failures are never kept, so the next ask tries again. Main thread only.
class ThumbnailService : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Shown, Unavailable };

    // The workspace's service, made on first use as its child.
    static ThumbnailService* of(Workspace* workspace);

    // The state of the file's picture, starting its load when it is neither cached nor loading.
    State request(const WorkFile& file);
    // The cached picture, or a null image.
    QImage image(const WorkFile& file) const;
    // The key of the file for the signed-in account; empty while signed out.
    QString key(const WorkFile& file) const;
    qsizetype loading() const { return m_loads.size(); }

signals:
    // The load of the key ended, shown or not.
    void finished(const QString& key);
    // Another account signed in, or the user signed out: every view asks again.
    void accountChanged();

private:
    explicit ThumbnailService(Workspace* workspace);
    void finish(const QString& key, quint64 generation, const QUuid& account, QImage image);

    QPointer<Workspace> m_workspace;
    // The key of every load in flight.
    QHash<QString, quint64> m_loads;
    // Moved on by every change of account, so that a load begun before stores nothing.
    quint64 m_generation = 0;
};

} // namespace Nembra
