// The least of the room-list selection and sending that the connection calls. Their own
// issues replace these bodies.
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

void Workspace::selectInitial() {}

void Workspace::openRoom(const QString& room)
{
    if (m_matrix.rooms.contains(room) && canAccessRoom(room))
        setSelected(room);
    else
        setError(QStringLiteral("尚未加入该房间，或房间已不可用。"));
}

QCoro::Task<> Workspace::drain(QString room)
{
    Q_UNUSED(room);
    co_return;
}

void Workspace::pauseQueue(const QString& room)
{
    if (!m_queues.contains(room))
        return;
    editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) {
        for (QueuedDraft& queued : queues[room])
            queued.failed = true;
    });
}

void Workspace::reconcileStops(const QString& room)
{
    Q_UNUSED(room);
}

} // namespace Nembra
