#pragma once

#include "Nembra/Feed/RoomFeed.h"

namespace Nembra {

// Whether a notice of the feed is newer than the read marker; never without a known marker.
bool isUnread(const RoomFeed& feed, const RoomNotice& notice, const std::optional<QString>& marker,
              const NBCore::ChatRoom& room);

} // namespace Nembra
