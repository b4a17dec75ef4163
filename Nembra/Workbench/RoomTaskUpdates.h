#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace Nembra {

// Which task rooms have task changes the user has not seen yet.
struct RoomTaskUpdates {
    // Task ids with unseen changes, by task room.
    QHash<QString, QSet<QString>> pending;
};

} // namespace Nembra
