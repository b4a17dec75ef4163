#pragma once

#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Feed/DisplayEvents.h"

namespace Nembra {

// Whether the bubble shows in the view of a thread: the root itself, or a message that names the root,
// in its shown content or, for a bubble built from an edit, in the event the room holds for it.
bool showsInThread(const ChatBubble& bubble, const QString& thread, const NBCore::ChatRoom* room);

} // namespace Nembra
