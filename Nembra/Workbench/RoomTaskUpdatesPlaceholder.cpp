// The least of the task-change notices that the resource refresh feeds; the task board's issue
// replaces it.
#include "Nembra/Workbench/RoomTaskUpdates.h"

namespace Nembra {

void RoomTaskUpdates::refresh(const QList<WorkItemRecord>& records)
{
    QHash<QString, QHash<QString, QString>> now;
    for (const WorkItemRecord& record : records) {
        if (!record.room().isEmpty())
            now[record.room()].insert(record.id(), record.status());
    }
    if (statuses) {
        for (auto room = now.cbegin(); room != now.cend(); ++room) {
            const QHash<QString, QString> before = statuses->value(room.key());
            for (auto task = room.value().cbegin(); task != room.value().cend(); ++task) {
                const auto old = before.constFind(task.key());
                if (old != before.cend() && *old != task.value())
                    pending[room.key()].insert(task.key());
            }
        }
    }
    statuses = std::move(now);
}

} // namespace Nembra
