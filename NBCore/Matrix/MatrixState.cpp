#include "NBCore/Matrix/MatrixState.h"

#include "NBCore/Matrix/SyncResponse.h"

#include <vector>

namespace NBCore {

namespace {

QList<MatrixEvent> eventsOf(const std::optional<EventBatch>& batch)
{
    return batch ? batch->eventList() : QList<MatrixEvent>();
}

// The first message of a timeline that is not an edit, which the history cursor is recorded on.
const MatrixEvent* firstOriginalMessage(const QList<MatrixEvent>& events)
{
    for (const MatrixEvent& event : events) {
        if (event.type() == u"m.room.message" && !event.replacementIDPtr())
            return &event;
    }
    return nullptr;
}

// Folds one joined room's section of a reply into the room.
void applyJoined(ChatRoom& room, const SyncResponse::JoinedRoom& joined)
{
    const std::optional<SyncResponse::Timeline>& timeline = joined.timeline;
    const QList<MatrixEvent> timelineEvents =
        timeline ? timeline->events.value_or(QList<MatrixEvent>()) : QList<MatrixEvent>();
    const std::optional<QString> prevBatch = timeline ? timeline->prev_batch : std::nullopt;

    if (timeline && timeline->limited == true) {
        // The server skipped events: keep only the messages that edits in this timeline refer to.
        QSet<QString> editedIDs;
        for (const MatrixEvent& event : timelineEvents) {
            if (const QString* replaced = event.replacementIDPtr())
                editedIDs.insert(*replaced);
        }
        QHash<QString, MatrixEvent> kept;
        for (const QString& id : editedIDs) {
            const auto event = room.events().constFind(id);
            if (event != room.events().cend())
                kept.insert(id, *event);
        }
        room.setEvents(std::move(kept));
        room.hasMemberState = false;
        // The receipt evidence goes with the messages it is about; where each member has read to is the
        // member's, and stays until the member's next receipt.
        SmallMap<ReaderThread, QString> readPositions = std::move(room.messageReceipts.positions);
        room.messageReceipts = MessageReceipts();
        room.messageReceipts.positions = std::move(readPositions);
        room.historyExhausted = false;
        room.historyCursors.clear();
        room.previousBatch = prevBatch;
    } else if (!room.historyExhausted && !room.previousBatch) {
        room.previousBatch = prevBatch;
    }

    // One ingestion in the reply's order, so that a room's message list is built at most once: taken
    // one section at a time, a new room built it for its state alone and again for its timeline.
    // Put together once: a chain of additions copies every event of the list at each step.
    const QList<MatrixEvent> sections[] = {eventsOf(joined.state), timelineEvents, eventsOf(joined.ephemeral),
                                           eventsOf(joined.account_data)};
    QList<MatrixEvent> events;
    qsizetype count = 0;
    for (const QList<MatrixEvent>& section : sections)
        count += section.size();
    events.reserve(count);
    for (const QList<MatrixEvent>& section : sections)
        events.append(section);
    room.ingest(events);
    if (prevBatch && timeline->events) {
        const MatrixEvent* first = firstOriginalMessage(timelineEvents);
        if (first && first->event_id())
            room.historyCursors.insert(*first->event_id(), *prevBatch);
    }

    if (const std::optional<SyncResponse::Unread>& counts = joined.unread_notifications) {
        if (counts->notification_count)
            room.unread = *counts->notification_count;
        if (counts->highlight_count)
            room.highlights = *counts->highlight_count;
    }
}

} // namespace

void MatrixState::apply(const SyncResponse& response, const std::optional<QString>& userID, const RangeRunner& ranges,
                        const RoomFinish& finish)
{
    for (const MatrixEvent& event : eventsOf(response.account_data)) {
        if (event.type() != u"m.direct")
            continue;
        directRooms.clear();
        for (const auto& [user, roomIDs] : event.content())
            directRooms.insert(user, roomIDs.strings());
    }

    const std::optional<SyncResponse::Rooms>& sections = response.rooms;

    if (sections && sections->invite) {
        for (auto it = sections->invite->cbegin(); it != sections->invite->cend(); ++it) {
            const QString& roomID = it.key();
            const QList<MatrixEvent> state = eventsOf(it.value().invite_state);
            const MatrixEvent* own = nullptr;
            const MatrixEvent* first = nullptr;
            bool anyAddressed = false;
            for (const MatrixEvent& event : state) {
                const QString* membership = event.membership();
                if (!membership || *membership != u"invite")
                    continue;
                if (!first)
                    first = &event;
                anyAddressed = anyAddressed || event.state_key().has_value();
                if (event.state_key() == userID)
                    own = &event;
            }
            // An invitation of other users only, seen because the signed-in user is already a member.
            if (userID && !own && anyAddressed)
                continue;
            const MatrixEvent* inviteEvent = own ? own : first;
            if (inviteEvent && inviteEvent->sender())
                inviters.insert(roomID, *inviteEvent->sender());
            else
                inviters.remove(roomID);

            std::optional<QString> name;
            for (const MatrixEvent& event : state) {
                if (event.type() == u"m.room.name")
                    name = event.content().string(u"name");
            }
            const QString trimmed = name.value_or(QString()).trimmed();
            invites.insert(roomID, trimmed.isEmpty() ? roomID : trimmed);
        }
    }

    if (sections && sections->join) {
        // Taken out rather than copied, so that changing a room does not copy its events.
        struct Joined {
            const QString* id;
            const SyncResponse::JoinedRoom* section;
            ChatRoom room;
        };
        std::vector<Joined> joined;
        joined.reserve(std::size_t(sections->join->size()));
        for (auto it = sections->join->cbegin(); it != sections->join->cend(); ++it) {
            const QString& roomID = it.key();
            joined.push_back({&roomID, &it.value(), rooms.contains(roomID) ? rooms.take(roomID) : ChatRoom(roomID)});
        }
        const auto work = [&joined, &finish](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                Joined& entry = joined[std::size_t(i)];
                applyJoined(entry.room, *entry.section);
                if (finish)
                    finish(*entry.id, entry.room);
            }
        };
        if (ranges)
            ranges(qsizetype(joined.size()), work);
        else
            work(0, qsizetype(joined.size()));
        // The rooms were taken out above: sized for their return, the table is not hashed again as it fills.
        if (!joined.empty())
            rooms.reserve(rooms.size() + qsizetype(joined.size()));
        for (Joined& entry : joined) {
            rooms.insert(*entry.id, std::move(entry.room));
            invites.remove(*entry.id);
            inviters.remove(*entry.id);
        }
    }

    if (sections && sections->leave) {
        for (auto it = sections->leave->cbegin(); it != sections->leave->cend(); ++it) {
            rooms.remove(it.key());
            invites.remove(it.key());
            inviters.remove(it.key());
        }
    }

    nextBatch = response.next_batch;
}

} // namespace NBCore
