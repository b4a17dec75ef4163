#pragma once

#include "NBCore/Matrix/ChatRoom.h"

#include <QSet>
#include <QString>

namespace Nembra {

// The displayable projection of one room.
struct RoomFeed {
    // The time of the room's latest activity; larger is more recent.
    double lastActivity = 0;
    // Ids of messages that edits in the room refer to but that the feed does not hold.
    QSet<QString> missing = {};

    // The feed of a room, given the agents' user ids.
    static RoomFeed build(const NBCore::ChatRoom& room, const QSet<QString>& agents);
};

} // namespace Nembra
