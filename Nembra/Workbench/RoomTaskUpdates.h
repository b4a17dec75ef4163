#pragma once

#include "Nembra/Workbench/WorkItemRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Nembra {

// Which task rooms have task changes the user has not seen yet.
struct RoomTaskUpdates {
    // Task ids with unseen changes, by task room.
    QHash<QString, QSet<QString>> pending;
    // The status of every task of each task room at the last refresh; none before the first.
    std::optional<QHash<QString, QHash<QString, QString>>> statuses = std::nullopt;

    // Records the tasks' statuses per room and marks the tasks whose status changed since the last call;
    // the first call only records.
    void refresh(const QList<WorkItemRecord>& records);
};

} // namespace Nembra
