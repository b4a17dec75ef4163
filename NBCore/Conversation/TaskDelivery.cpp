/*
 * Links a delivered task file to the one board row it belongs to. The controller's record for the
 * task is found first, and it then supplies the task id and team used to search the board rows.
 * Either search gives up on zero or several matches, so an ambiguous delivery resolves to nothing.
 */
#include "NBCore/Conversation/TaskDelivery.h"

namespace NBCore {

namespace {

// The one element that matches, or nullptr when none or several do.
template <typename T, typename Predicate>
const T* onlyMatch(const QList<T>& list, Predicate matches)
{
    const T* found = nullptr;
    for (const T& candidate : list) {
        if (!matches(candidate))
            continue;
        if (found)
            return nullptr;
        found = &candidate;
    }
    return found;
}

} // namespace

std::optional<DeliveryTarget> resolveDelivery(const TaskDelivery& delivery, const QString& room,
                                              const QList<TaskRecord>& index, const QList<BoardTask>& tasks)
{
    // A record may hold the room bare or prefixed: for room "!r", both "!r" and "room:!r" match.
    const QString prefixedRoom = QStringLiteral("room:") + room;
    const TaskRecord* record = onlyMatch(index, [&](const TaskRecord& candidate) {
        return candidate.task_id == delivery.taskID && (candidate.room_id == room || candidate.room_id == prefixedRoom);
    });
    if (!record)
        return std::nullopt;
    const bool execution = record->task_kind == u"execution";
    // An execution record points to its row through main_task_id; without one there is no row to
    // look for.
    const std::optional<QString> boardTaskID = execution ? record->main_task_id : std::optional(record->task_id);
    if (!boardTaskID)
        return std::nullopt;
    const BoardTask* row = onlyMatch(tasks, [&](const BoardTask& candidate) {
        return candidate.taskID == *boardTaskID && candidate.teamID == record->team_id && candidate.roomID == room;
    });
    if (!row)
        return std::nullopt;
    return DeliveryTarget{*row, execution ? std::optional(record->title.value_or(delivery.taskID)) : std::nullopt};
}

} // namespace NBCore
