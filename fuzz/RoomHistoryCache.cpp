#include "FuzzInput.h"

#include "Nembra/Workspace/CachedHistory.h"

// A cache file decodes or fails with DecodeError, as the cache's reader takes it; a decoded snapshot merges
// into a live room that holds its latest event, the room trims, and the snapshot cut from it again writes back
// to a record that reads as the same snapshot.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Nembra::CachedHistory> cached;
    try {
        cached = NBCore::Decoding::parse<Nembra::CachedHistory>(NBFuzz::bytes(data, size));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    NBCore::ChatRoom room(cached->roomID);
    if (const auto latest = cached->events.constFind(cached->latest); latest != cached->events.cend()) {
        NBCore::MatrixEvent live = latest.value();
        live.edit().event_id = cached->latest;
        room.ingest({live});
    }
    Nembra::RoomHistory::restoreHistory(room, *cached);
    for (const NBCore::ChatMessage& message : room.messages())
        (void)room.canonicalID(message.id());
    Nembra::RoomHistory::trimHistory(room);
    if (const std::optional<Nembra::CachedHistory> again = Nembra::RoomHistory::cachedHistory(room)) {
        const NBCore::JSONObject written = again->toJSON();
        if (!(NBCore::Decoding::parse<Nembra::CachedHistory>(NBCore::JSONValue(written).serialize()).toJSON() == written))
            std::abort();
    }
    return 0;
}
