#include "FuzzInput.h"

#include "Nembra/Workspace/CachedHistory.h"

namespace {

// Whether the snapshot holds every event the reference keeps of the file, each under its key as the
// reference reads it, and no other; true as well when the reference leaves one undecided.
bool holdsTheReferenceEvents(const Nembra::CachedHistory& cached, const QJsonObject& events)
{
    qsizetype kept = 0;
    for (auto member = events.begin(); member != events.end(); ++member) {
        const NBTest::ReferenceJSON::Event read = NBTest::ReferenceJSON::event(member.value());
        if (read.fate == NBTest::ReferenceJSON::Event::Fate::Undecided)
            return true;
        if (read.fate != NBTest::ReferenceJSON::Event::Fate::Kept)
            continue;
        ++kept;
        const auto held = cached.events.constFind(member.key());
        if (held == cached.events.cend()
            || !NBTest::ReferenceJSON::difference(NBCore::JSONValue(held->toJSON()), read.fields).isEmpty())
            return false;
    }
    return kept == cached.events.size();
}

} // namespace

// A cache file decodes or fails with DecodeError, as the cache's reader takes it; a decoded snapshot holds
// the events Qt's parser reads in the same file, merges into a live room that holds its latest event, the
// room trims, and the snapshot cut from it again writes back to a record that reads as the same snapshot.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Nembra::CachedHistory> cached;
    try {
        cached = NBCore::Decoding::parse<Nembra::CachedHistory>(NBFuzz::bytes(data, size));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    if (const std::optional<QJsonValue> reference = NBTest::ReferenceJSON::parse(NBFuzz::bytes(data, size));
        reference && !holdsTheReferenceEvents(*cached, reference->toObject().value(u"events").toObject()))
        std::abort();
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
