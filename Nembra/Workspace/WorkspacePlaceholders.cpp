// The least of sending that the connection and room completion call. Their own
// issues replace these bodies.
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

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
