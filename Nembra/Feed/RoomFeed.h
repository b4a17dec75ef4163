#pragma once

namespace Nembra {

// The displayable projection of one room.
struct RoomFeed {
    // The time of the room's latest activity; larger is more recent.
    double lastActivity = 0;
};

} // namespace Nembra
