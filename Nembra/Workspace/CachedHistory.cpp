/*
 * Makes a snapshot of a room's recent history, converts it to and from JSON, merges it back into a
 * live room and cuts a room in memory. cachedHistory makes the selection of events, cursors and
 * paging state, and trimHistory applies that same selection to the room. Both functions that
 * change a room set its events before its cursors and paging state, and call ingest with no new
 * events at the end.
 */
#include "Nembra/Workspace/CachedHistory.h"

#include "NBCore/JSON/Decoding.h"

#include <QSet>

#include <algorithm>

namespace Nembra {

CachedHistory CachedHistory::fromJSON(const NBCore::JSONObject& object)
{
    using namespace NBCore::Decoding;
    CachedHistory cached;
    cached.roomID = required<QString>(object, u"roomID");
    cached.latest = required<QString>(object, u"latest");
    const NBCore::JSONObject events = required<NBCore::JSONObject>(object, u"events");
    cached.events.reserve(events.size());
    for (const auto& [id, event] : events) {
        // Only the decoding of a single event is guarded. A missing or mistyped required field
        // elsewhere in the snapshot still throws and rejects the whole of it.
        try {
            cached.events.insert(id, decode<NBCore::MatrixEvent>(event));
        } catch (const NBCore::DecodeError&) {
        }
    }
    cached.cursors = required<QHash<QString, QString>>(object, u"cursors");
    cached.previous = optional<QString>(object, u"previous");
    cached.exhausted = required<bool>(object, u"exhausted");
    cached.requiresDirectory = optional<bool>(object, u"requiresDirectory");
    return cached;
}

CachedHistory CachedHistory::parse(QByteArrayView json)
{
    static const NBCore::ElementLists lists{{"events"}};
    return NBCore::Decoding::decode<CachedHistory>(NBCore::JSONValue::parse(json, lists));
}

namespace {

// The members of a hash (unique keys) as an object, sorted once: inserting them one by one would move the
// later members each time, and a room's snapshot holds a thousand events and more.
NBCore::JSONObject objectOf(QList<NBCore::JSONObject::Member> members)
{
    // The members come from a QHash in arbitrary order, while fromSortedMembers expects them
    // sorted by key.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return NBCore::keyOrder(a.first, b.first) < 0; });
    return NBCore::JSONObject::fromSortedMembers(std::move(members));
}

} // namespace

NBCore::JSONObject CachedHistory::toJSON() const
{
    QList<NBCore::JSONObject::Member> eventMembers;
    eventMembers.reserve(events.size());
    for (auto event = events.cbegin(); event != events.cend(); ++event)
        eventMembers.append({event.key(), event.value().toJSON()});
    QList<NBCore::JSONObject::Member> cursorMembers;
    cursorMembers.reserve(cursors.size());
    for (auto cursor = cursors.cbegin(); cursor != cursors.cend(); ++cursor)
        cursorMembers.append({cursor.key(), cursor.value()});
    const NBCore::JSONObject eventObject = objectOf(std::move(eventMembers));
    const NBCore::JSONObject cursorObject = objectOf(std::move(cursorMembers));
    NBCore::JSONObject object{{QStringLiteral("roomID"), roomID},
                              {QStringLiteral("latest"), latest},
                              {QStringLiteral("events"), eventObject},
                              {QStringLiteral("cursors"), cursorObject},
                              {QStringLiteral("exhausted"), exhausted}};
    if (previous)
        object.insert(QStringLiteral("previous"), *previous);
    // False and unset are both left out, so a false value reads back as unset.
    if (requiresDirectory == true)
        object.insert(QStringLiteral("requiresDirectory"), true);
    return object;
}

namespace RoomHistory {

std::optional<CachedHistory> cachedHistory(const NBCore::ChatRoom& room)
{
    if (room.encrypted)
        return std::nullopt;
    const std::optional<QString> latest = room.latestEventID();
    if (!latest)
        return std::nullopt;
    const QList<NBCore::ChatMessage> messages = room.messages();
    // With 1,250 messages first is 250 and the history is cut; with 1,000 or fewer it is 0 and
    // everything is kept.
    const qsizetype first = std::max<qsizetype>(0, messages.size() - cacheLimit);
    const bool cut = first > 0;

    CachedHistory cached;
    cached.roomID = room.id();
    cached.latest = *latest;
    QSet<QString> kept;
    kept.reserve(messages.size() - first);
    std::optional<QString> oldestCursor;
    for (qsizetype i = first; i < messages.size(); ++i) {
        const QString& id = messages.at(i).id();
        kept.insert(id);
        const auto cursor = room.historyCursors.constFind(id);
        if (cursor == room.historyCursors.cend())
            continue;
        cached.cursors.insert(id, cursor.value());
        // Messages run from oldest to newest, so the first cursor found belongs to the oldest kept
        // message that has one.
        if (!oldestCursor)
            oldestCursor = cursor.value();
    }
    // After a cut, the dropped messages can only be fetched again from a kept cursor. Without one
    // they would be out of reach, so no snapshot is made.
    if (cut && !oldestCursor)
        return std::nullopt;
    // The room's own previousBatch lies before the dropped messages; paging on from it after a cut
    // would leave a hole where they were.
    cached.previous = cut ? oldestCursor : room.previousBatch;
    // A cut history has older messages by definition, even if the room had already been read to
    // its start.
    cached.exhausted = cut ? false : room.historyExhausted;

    // A redaction from before the oldest kept message goes with the history it lies in, which the server
    // pages back together with its target; kept whatever their age, the redactions would grow every room
    // and every rebuild of its messages for as long as the client runs.
    const double oldestKept = messages.isEmpty() ? 0 : messages.at(first).timestamp();
    const QHash<QString, NBCore::MatrixEvent>& events = room.events();
    for (auto event = events.cbegin(); event != events.cend(); ++event) {
        const QString* replaced = event.value().replacementIDPtr();
        // An edit is judged by the message it replaces, not by its own id or age, so a kept
        // message keeps its edits and a dropped one leaves none behind. Other events need their
        // own id among the kept messages, redactions aside.
        if ((replaced ? kept.contains(*replaced) : kept.contains(event.key()))
            || (event.value().type() == u"m.room.redaction" && (!cut || event.value().timestamp() >= oldestKept)))
            cached.events.insert(event.key(), event.value());
    }
    return cached;
}

void restoreHistory(NBCore::ChatRoom& room, const CachedHistory& cached)
{
    // If the live room does not hold the snapshot's latest event, there may be unknown messages
    // between the two, and a merge would hide that gap.
    if (room.encrypted || cached.roomID != room.id() || !room.events().contains(cached.latest))
        return;
    QHash<QString, NBCore::MatrixEvent> events = cached.events;
    // Live events are inserted over the cached ones, so for an id in both the live version wins.
    // The cursors below follow the same rule.
    for (auto event = room.events().cbegin(); event != room.events().cend(); ++event)
        events.insert(event.key(), event.value());
    room.setEvents(std::move(events));
    for (auto cursor = cached.cursors.cbegin(); cursor != cached.cursors.cend(); ++cursor) {
        if (!room.historyCursors.contains(cursor.key()))
            room.historyCursors.insert(cursor.key(), cursor.value());
    }
    // The joined history now begins where the snapshot does, so paging back goes on from the
    // snapshot's position.
    room.previousBatch = cached.previous;
    room.historyExhausted = cached.exhausted;
    room.ingest({});
}

void trimHistory(NBCore::ChatRoom& room)
{
    if (room.messages().size() <= cacheLimit)
        return;
    const std::optional<CachedHistory> cached = cachedHistory(room);
    // Rooms for which no snapshot can be made, such as encrypted ones, are left whole however long
    // they are.
    if (!cached)
        return;
    room.setEvents(cached->events);
    room.historyCursors = cached->cursors;
    room.previousBatch = cached->previous;
    // More than cacheLimit messages means that cachedHistory has made a cut, so older history
    // exists on the server.
    room.historyExhausted = false;
    room.ingest({});
}

} // namespace RoomHistory

} // namespace Nembra
