#pragma once

#include "NBCore/Matrix/ChatRoom.h"

namespace Nembra {

// Keeps among the room's events those room-detail events (avatar, members, power levels, session
// receipts and control acknowledgements) of the list that it does not hold yet.
void retainRoomDetails(NBCore::ChatRoom& room, const QList<NBCore::MatrixEvent>& events);

} // namespace Nembra
