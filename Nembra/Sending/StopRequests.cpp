// The stop requests sent for agent runs and not yet answered.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Content/FeedContent.h"

namespace Nembra {

// Sorts the room's stop requests into answered and still pending, and stores only the pending
// ones. With a gap in the room it waits, because the run's end may lie in the missing part.
void Workspace::reconcileStops(const QString& room)
{
    const auto pending = m_stopping.constFind(room);
    const auto joined = m_matrix.rooms.constFind(room);
    if (pending == m_stopping.cend() || joined == m_matrix.rooms.cend() || m_gaps.contains(room))
        return;
    const NBCore::ChatRoom& current = *joined;
    const RoomFeed feed = m_feeds.value(room);
    QList<StopRequest> kept;
    for (const StopRequest& request : *pending) {
        if (request.run.group) {
            // Only a rejection settles the request here. Any other answer falls through, and the
            // request waits until the run is confirmed to have ended.
            const std::optional<NBCore::JSONObject> ack = feed.groupAck(request.event, request.run.agent, request.run.id);
            if (ack && FeedContent::text(*ack, u"status") == u"rejected") {
                // Falls back to the agent's id when it is not among the members.
                const QString name = current.members.value(request.run.agent, request.run.agent);
                setError(name + QStringLiteral(" 未接受停止请求，请查看当前运行状态。"));
                continue;
            }
        }
        const std::optional<QString> ended = request.run.confirmation(current, user());
        if (!ended) {
            kept.append(request);
            continue;
        }
        if (*ended == u"unavailable")
            setError(QStringLiteral("运行已不可用，无法确认是否停止。"));
    }
    // Skips the edit when no request was settled.
    if (kept == *pending)
        return;
    editStopping([&](QHash<QString, QList<StopRequest>>& stopping) {
        // The room's entry goes with its last request, so no empty list stays behind.
        if (kept.isEmpty())
            stopping.remove(room);
        else
            stopping.insert(room, kept);
    });
}

bool Workspace::isStopping(const Execution& run, const QString& room) const
{
    const QList<StopRequest> pending = m_stopping.value(room);
    return std::any_of(pending.cbegin(), pending.cend(), [&](const StopRequest& request) { return request.run.matches(run); });
}

} // namespace Nembra
