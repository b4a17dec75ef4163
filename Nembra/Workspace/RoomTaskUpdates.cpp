/*
 * Builds, for one refresh, an id-to-status table per family and the set of families each room
 * links to, then compares the tables with those kept from the refresh before. The surviving marks
 * land in `pending`, and the new tables replace the old ones as the last step.
 */
#include "Nembra/Workspace/RoomTaskUpdates.h"

namespace Nembra {

QString RoomTaskUpdates::familyKey(const WorkItemRecord& record)
{
    return record.group() + u'/' + record.root();
}

void RoomTaskUpdates::refresh(const QList<WorkItemRecord>& records)
{
    QHash<QString, QHash<QString, QString>> snapshot;
    QHash<QString, QSet<QString>> families;
    for (const WorkItemRecord& record : records) {
        const QString family = familyKey(record);
        snapshot[family].insert(record.id(), record.status());
        for (const QString& room : record.taskRooms())
            families[room].insert(family);
    }
    if (!previous) {
        previous = std::move(snapshot);
        return;
    }
    // Rooms that already hold marks are visited even when no record links to them now; otherwise
    // their old marks would never go away.
    QSet<QString> rooms(families.keyBegin(), families.keyEnd());
    for (auto room = pending.keyBegin(); room != pending.keyEnd(); ++room)
        rooms.insert(*room);
    for (const QString& room : std::as_const(rooms)) {
        const QSet<QString> marked = pending.value(room);
        QSet<QString> changed;
        for (const QString& family : families.value(room)) {
            const auto before = previous->constFind(family);
            const auto now = snapshot.constFind(family);
            // Whole tables are compared, so a record added to or removed from a family counts as a
            // change, as does a family seen for the first time.
            if (marked.contains(family) || before == previous->cend() || *before != *now)
                changed.insert(family);
        }
        if (changed.isEmpty())
            pending.remove(room);
        else
            pending.insert(room, changed);
    }
    previous = std::move(snapshot);
}

} // namespace Nembra
