#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Nembra {

// Which task families (a root task with every task under it) changed status in each task room since the
// room's tasks were last looked at.
struct RoomTaskUpdates {
    // Family keys ("team/project/root") with unseen changes, by room; a room without any has no entry.
    QHash<QString, QSet<QString>> pending;
    // The status of every record by id, per family, at the last refresh; none before the first.
    std::optional<QHash<QString, QHash<QString, QString>>> previous = std::nullopt;

    // Compares the records' statuses with the last refresh and marks, for every room a changed family
    // links to, that family. The first call only records. A family stays marked until the room's entry
    // is removed, or until it links to the room no more.
    void refresh(const QList<WorkItemRecord>& records);

    static QString familyKey(const WorkItemRecord& record);
};

} // namespace Nembra
