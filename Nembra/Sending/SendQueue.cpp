// The drafts that wait in a room until the agent run they were queued behind has ended.
#include "Nembra/Workspace/Workspace.h"

#include <QPointer>

namespace Nembra {

// Moves the room's draft to the end of its queue. Edits stay out, and so does a draft with an
// attempt, which send sets once it has begun to deliver it.
void Workspace::enqueue(const QString& room, const Execution& run)
{
    const auto current = m_drafts.constFind(room);
    if (!canAccessRoom(room) || current == m_drafts.cend() || current->edit || current->attempt() || isArchived(room))
        return;
    // Copied first, because `current` points into the hash that the last step changes.
    const Draft queued = *current;
    editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) { queues[room].append(QueuedDraft(queued, run)); });
    // The blank draft keeps the thread, so the user goes on writing in the same place.
    Draft blank;
    blank.thread = queued.thread;
    editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(room, blank); });
}

// Sends the queue from its head, one entry per pass, and returns at the first that cannot go yet.
// Each pass reads the state again, since it may change while send is suspended.
QCoro::Task<> Workspace::drain(QString room)
{
    // Right after a connect the rooms' access is not known yet: that is no refusal, so the queue waits.
    if (m_checkingRoomAccess)
        co_return;
    if (!canPost(room)) {
        pauseQueue(room);
        co_return;
    }
    const QPointer<Workspace> self(this);
    while (self) {
        const QList<QueuedDraft> queue = m_queues.value(room);
        const auto joined = m_matrix.rooms.constFind(room);
        // Only the head is looked at, so a failed one holds back everything behind it and the
        // order is kept.
        if (isArchived(room) || queue.isEmpty() || queue.first().failed || joined == m_matrix.rooms.cend()
            || m_sending.contains(room) || m_gaps.contains(room))
            co_return;
        const QueuedDraft head = queue.first();
        const QString agent = head.run().agent;
        if (!agentIDs().contains(agent))
            co_return;
        const std::optional<QString> ended = head.run().confirmation(*joined, user());
        if (!ended)
            co_return;
        if (*ended == u"unavailable") {
            editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) { queues[room].first().failed = true; });
            setError(QStringLiteral("运行已不可用，排队消息尚未发送。"));
            co_return;
        }
        // The awaited run has ended, but the agent may be busy with another one; the entry waits
        // for that too.
        const QList<Execution> busy = Execution::active(*joined, user(), agentIDs());
        if (std::any_of(busy.cbegin(), busy.cend(), [&](const Execution& run) { return run.agent == agent; }))
            co_return;
        const std::optional<Execution> noRun;
        const std::optional<QueuedDraft> entry = head;
        co_await send(room, noRun, false, entry);
        if (!self)
            co_return;
        // An accepted entry is gone from the queue. If the same head is still there, the send did
        // not succeed, and another pass could repeat it without end.
        const QList<QueuedDraft> after = m_queues.value(room);
        if (!after.isEmpty() && after.first().id() == head.id())
            co_return;
    }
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

} // namespace Nembra
