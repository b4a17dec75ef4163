#include "NBCore/Conversation/TaskDelivery.h"

namespace NBCore {

std::optional<DeliveryTarget> resolveDelivery(const TaskDelivery& delivery, const QString& room,
                                              const QList<TaskRecord>& index, const QList<BoardTask>& tasks)
{
    const QString prefixedRoom = QStringLiteral("room:") + room;
    const TaskRecord* record = nullptr;
    for (const TaskRecord& candidate : index) {
        if (candidate.task_id != delivery.taskID || (candidate.room_id != room && candidate.room_id != prefixedRoom))
            continue;
        if (record)
            return std::nullopt;
        record = &candidate;
    }
    if (!record)
        return std::nullopt;
    const bool execution = record->task_kind == u"execution";
    const std::optional<QString> boardTaskID = execution ? record->main_task_id : std::optional(record->task_id);
    if (!boardTaskID)
        return std::nullopt;
    const BoardTask* row = nullptr;
    for (const BoardTask& candidate : tasks) {
        if (candidate.taskID != *boardTaskID || candidate.teamID != record->team_id || candidate.roomID != room)
            continue;
        if (row)
            return std::nullopt;
        row = &candidate;
    }
    if (!row)
        return std::nullopt;
    return DeliveryTarget{*row, execution ? std::optional(record->title.value_or(delivery.taskID)) : std::nullopt};
}

} // namespace NBCore
