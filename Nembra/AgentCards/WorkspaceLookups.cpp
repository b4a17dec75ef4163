// The workspace's lookups from chat messages to task records and files, over one index of the records
// that is rebuilt only when the task rows change.
#include "Nembra/AgentCards/ChatLookups.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

std::shared_ptr<const TaskRecordIndex> Workspace::taskIndex() const
{
    if (!m_roomCaches.taskIndex)
        m_roomCaches.taskIndex = std::make_shared<const TaskRecordIndex>(records());
    return m_roomCaches.taskIndex;
}

std::optional<WorkItemRecord> Workspace::linkedTask(const NBCore::ChatMessage& message, const QString& room) const
{
    return ChatLookups::linkedTask(message, room, *taskIndex());
}

std::optional<WorkItemRecord> Workspace::task(const CollaborationLink& link) const
{
    return ChatLookups::task(link, *taskIndex());
}

std::optional<WorkFile> Workspace::chatFile(const NBCore::ChatMessage& message, const QString& room) const
{
    return ChatLookups::chatFile(message, room, *taskIndex(), agentIDs());
}

} // namespace Nembra
