// The incremental rebuild equals a build from scratch, and the feed does not depend on arrival order.
#include "Nembra/Feed/FeedFacts.h"
#include "Nembra/Feed/RoomFeed.h"
#include "tests/Support/GeneratedRoom.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Nembra;
using NBCore::ChatRoom;
using NBCore::MatrixEvent;
using NBTest::GeneratedRoom;

namespace {

// The whole list goes into a fresh room in one ingest call, so two calls that differ only in list
// order compare arrival orders and nothing else.
ChatRoom roomOf(const QList<MatrixEvent>& events)
{
    ChatRoom room(GeneratedRoom::roomID);
    ingestMac(room, events);
    return room;
}

// Facts that show the generated room exercises the feed at all.
void expectBusy(const RoomFeed& feed)
{
    // Two feeds with empty tables would compare equal, so each table must hold something before an
    // equality check over such a room means anything.
    EXPECT_FALSE(feed.bubbles.isEmpty());
    EXPECT_FALSE(feed.process.isEmpty());
    EXPECT_FALSE(feed.phases.isEmpty());
    EXPECT_FALSE(feed.stopped.isEmpty());
    EXPECT_FALSE(feed.owner.isEmpty());
    EXPECT_FALSE(feed.missing.isEmpty());
    EXPECT_FALSE(feed.evidence.isEmpty());
}

} // namespace

// Each seed feeds one room batch by batch and carries a single feed along, rebuilt every time from
// its own predecessor. After every batch it must equal a feed built with no predecessor, so a
// mistake kept from an earlier step shows up at the batch where it first matters.
TEST(FeedRebuild, IncrementalEqualsScratchOnRandomSequences)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // The generator depends on the seed alone, so a failing seed from the trace replays the
        // same batches and the same changed events.
        std::mt19937 rng(seed * 7919);
        QList<MatrixEvent> events = GeneratedRoom::events(900, seed);
        // The older part of the room arrives last, page by page, after the syncs of the newer part.
        const qsizetype older = qsizetype(rng() % 300);
        QList<QList<MatrixEvent>> batches;
        // Sync batches hold 1 to 60 events from the split point onwards. The last one may ask for
        // more than is left; mid() then returns the shorter rest, and i passing the size ends the
        // loop.
        for (qsizetype i = older; i < events.size();) {
            const qsizetype n = 1 + qsizetype(rng() % 60);
            batches.append(events.mid(i, n));
            i += n;
        }
        // Pages are cut backwards from the split: with older at 120 and n at 50 the first page is
        // events 70 to 119, and the next one ends at 69. The min keeps end - n from going below
        // zero.
        for (qsizetype end = older; end > 0;) {
            const qsizetype n = std::min<qsizetype>(end, 1 + qsizetype(rng() % 50));
            batches.append(events.mid(end - n, n));
            end -= n;
        }

        ChatRoom room(GeneratedRoom::roomID);
        room.members = {{"@alice:hs", "Alice"}, {"@agent0:hs", "A0"}, {"@agent1:hs", "A1"}, {"@agent2:hs", "A2"}};
        // The chain starts from a room without events, so the first rebuild has an empty
        // predecessor.
        RoomFeed incremental(room, GeneratedRoom::agents());
        for (qsizetype b = 0; b < batches.size(); ++b) {
            ingestMac(room, batches.at(b));
            if (b % 5 == 4 && !room.events().isEmpty()) {
                // A server sends an event again with other content under the same id.
                QList<QString> ids = room.events().keys();
                // The key order of the table is not fixed, so the ids are sorted before the random
                // index picks one; otherwise the same seed could pick another event.
                std::sort(ids.begin(), ids.end());
                MatrixEvent changed = room.events().value(ids.at(qsizetype(rng() % ids.size())));
                changed.edit().content.insert(QStringLiteral("body"), QStringLiteral("sent again"));
                changed.edit().content.insert(QStringLiteral("dir.iruzud.progress_only"), bool(rng() % 2));
                room.insertEvent(changed);
            }
            // The previous feed is read as the third argument and then replaced by the result,
            // which makes every batch build on all the ones before it.
            incremental = RoomFeed(room, GeneratedRoom::agents(), incremental);
            const RoomFeed scratch(room, GeneratedRoom::agents());
            // A failed assertion leaves the test here, since later feeds would derive from the
            // wrong one and only repeat the failure.
            ASSERT_TRUE(incremental == scratch) << "batch " << b;
            // The answer taken through the carried feed must also match the one worked out from
            // the room without any feed.
            ASSERT_EQ(incremental.active(room, "@alice:hs", GeneratedRoom::agents()),
                      Execution::active(room, "@alice:hs", GeneratedRoom::agents()));
        }
        // One seed is enough to show that the tables fill up; the check runs after its last batch,
        // when all events have arrived.
        if (seed == 1)
            expectBusy(incremental);
    }
}

// Events that leave the room, and come back, leave the rebuild equal to a build from scratch too.
TEST(FeedRebuild, IncrementalEqualsScratchWhenEventsLeaveTheRoom)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed * 104729);
        const QList<MatrixEvent> events = GeneratedRoom::events(600, seed + 100);
        ChatRoom room(GeneratedRoom::roomID);
        RoomFeed incremental(room, GeneratedRoom::agents());
        QList<MatrixEvent> removed;
        qsizetype batch = 0;
        for (qsizetype i = 0; i < events.size(); ++batch) {
            const qsizetype n = 1 + qsizetype(rng() % 40);
            ingestMac(room, events.mid(i, n));
            i += n;
            // The ids are a snapshot taken after the ingest. Removal below works on this list and
            // on the room side by side.
            QList<QString> ids = room.events().keys();
            std::sort(ids.begin(), ids.end());
            // Between zero and two events leave per batch. takeAt() drops the chosen id from the
            // snapshot, so the second pick can't name an event that is already gone.
            for (qsizetype k = qsizetype(rng() % 3); k > 0 && !ids.isEmpty(); --k) {
                const QString id = ids.takeAt(qsizetype(rng() % ids.size()));
                // The event must be copied out before removeEvent(), because it is later put back
                // from this list.
                removed.append(room.events().value(id));
                room.removeEvent(id);
            }
            // After batches 2, 5, 8 and so on, one removed event returns, possibly one that left
            // in this same batch. Taking it out of the list means each removal is undone at most
            // once.
            if (batch % 3 == 2 && !removed.isEmpty())
                room.insertEvent(removed.takeAt(qsizetype(rng() % removed.size())));
            incremental = RoomFeed(room, GeneratedRoom::agents(), incremental);
            ASSERT_TRUE(incremental == RoomFeed(room, GeneratedRoom::agents())) << "batch " << batch;
        }
        // Removals must not have emptied the room, or the comparisons above would have been
        // between empty feeds.
        EXPECT_FALSE(incremental.bubbles.isEmpty());
        EXPECT_FALSE(incremental.process.isEmpty());
    }
}

// An older edit that loads late is not the one on display, yet it holds the times that the shown edit lost.
TEST(FeedRebuild, ALateEarlierEditGivesBackTheTimesOfAKeptMessage)
{
    const QString agent = QStringLiteral("@agent:hs");
    // All events made here share one sender and the type m.room.message, so the cases differ only
    // in id, time and content.
    const auto event = [&](const char* id, double time, const char* content) {
        return MatrixEvent({.event_id = QString::fromLatin1(id), .sender = agent, .type = "m.room.message",
                            .origin_server_ts = time, .state_key = std::nullopt, .redacts = std::nullopt,
                            .content = NBTest::jsonObject(content)});
    };
    const MatrixEvent original = event("$m", 1000, R"({"msgtype": "m.text", "body": "working",
        "dir.iruzud.run": {"version": 1, "run_id": "r1",
            "blocks": [{"type": "tool_call", "tool_call_id": "c", "status": "running"}]}})");
    // This edit is the only one of the three events whose tool call carries started_at and
    // finished_at.
    const MatrixEvent timed = event("$e1", 2000, R"({"msgtype": "m.text", "body": "* working",
        "m.relates_to": {"rel_type": "m.replace", "event_id": "$m"},
        "m.new_content": {"msgtype": "m.text", "body": "working", "dir.iruzud.run": {"version": 1, "run_id": "r1",
            "blocks": [{"type": "tool_call", "tool_call_id": "c", "status": "running",
                        "started_at": 1500, "finished_at": 1800}]}}})");
    // With the latest timestamp, 3000, this edit decides what is displayed, but its block for call
    // c has no times.
    const MatrixEvent shown = event("$e2", 3000, R"({"msgtype": "m.text", "body": "* done",
        "m.relates_to": {"rel_type": "m.replace", "event_id": "$m"},
        "m.new_content": {"msgtype": "m.text", "body": "done", "dir.iruzud.run": {"version": 1, "run_id": "r1",
            "blocks": [{"type": "tool_call", "tool_call_id": "c", "status": "completed"}]}}})");
    const QSet<QString> agents{agent};

    ChatRoom room = roomOf({original, shown});
    const RoomFeed before(room, agents);
    // The size is asserted first because first() needs a non-empty list.
    ASSERT_EQ(before.process.value("$m").size(), 1);
    // Without the timed edit the times are only an estimate from when the call was last seen running.
    EXPECT_EQ(before.process.value("$m").first().number(u"started_at"), 1000.0);

    // The edit arrives last but is stamped 2000, before the shown edit at 3000, so the displayed
    // body stays the same while the times have to change.
    ingestMac(room, {timed});
    const RoomFeed after(room, agents, before);
    EXPECT_TRUE(after == RoomFeed(room, agents));
    ASSERT_EQ(after.process.value("$m").size(), 1);
    // The recorded 1500 replaces the estimate of 1000, although the message was already in the
    // previous feed.
    EXPECT_EQ(after.process.value("$m").first().number(u"started_at"), 1500.0);
    EXPECT_EQ(after.process.value("$m").first().number(u"finished_at"), 1800.0);
}

TEST(FeedRebuild, IdenticalUnderShuffledInsertion)
{
    const QList<MatrixEvent> events = GeneratedRoom::events(10000, 42);
    const RoomFeed ordered(roomOf(events), GeneratedRoom::agents());
    expectBusy(ordered);
    QList<MatrixEvent> shuffled = events;
    // The engine has a fixed seed, so the shuffled order does not vary between runs of the same
    // build.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    EXPECT_TRUE(RoomFeed(roomOf(shuffled), GeneratedRoom::agents()) == ordered);
}

// The room's table lists its events in an order that depends on the order they arrived in; the
// receipts about one message are in display order either way.
TEST(FeedRebuild, EvidenceIsInDisplayOrderWhateverOrderItArrivedIn)
{
    using NBCore::JSONObject;
    QList<MatrixEvent> events{MatrixEvent({.event_id = "$target", .sender = "@alice:hs", .type = "m.room.message",
                                           .origin_server_ts = 1, .state_key = std::nullopt, .redacts = std::nullopt,
                                           .content = JSONObject{{"msgtype", "m.text"}, {"body", "hi"}}})};
    for (int i = 0; i < 300; ++i) {
        const JSONObject relation{{"rel_type", "dez.udizir.session_receipt"}, {"event_id", "$target"}};
        // Pairs share a time, so that the id orders them.
        events.append(MatrixEvent({.event_id = QStringLiteral("$r%1").arg(i, 3, 10, QLatin1Char('0')),
                                   .sender = QStringLiteral("@u%1:hs").arg(i),
                                   .type = "dez.udizir.session_receipt",
                                   .origin_server_ts = double(10 + i / 2),
                                   .state_key = std::nullopt,
                                   .redacts = std::nullopt,
                                   .content = JSONObject{{"version", 1}, {"status", "read"}, {"m.relates_to", relation}}}));
    }
    QList<MatrixEvent> shuffled = events;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    for (const QList<MatrixEvent>& arrival : {events, shuffled}) {
        const RoomFeed feed(roomOf(arrival), GeneratedRoom::agents());
        const QList<MatrixEvent> receipts = feed.evidence.value("$target");
        // The exact count catches lost or doubled receipts and keeps the index loop below from
        // passing on an empty list.
        ASSERT_EQ(receipts.size(), 300);
        for (qsizetype i = 0; i < receipts.size(); ++i)
            ASSERT_EQ(*receipts.at(i).event_id(), QStringLiteral("$r%1").arg(i, 3, 10, QLatin1Char('0')));
    }
}

// The message a one-event room lists, taken without building the room, is what the room lists.
TEST(FeedRebuild, SingleMessageIsWhatTheRoomLists)
{
    const QList<MatrixEvent> events = GeneratedRoom::events(3000, 5);
    std::mt19937 rng(3);
    // The pointers refer into events, which is const and outlives them, so they stay valid for the
    // whole test.
    QList<const MatrixEvent*> edits;
    for (const MatrixEvent& event : events) {
        if (event.type() == u"m.room.message" && event.replacementID() && event.content().objectPtr(u"m.new_content"))
            edits.append(&event);
    }
    int compared = 0;
    for (const MatrixEvent& event : events) {
        if (event.type() != u"m.room.message" || event.replacementID())
            continue;
        // A random edit is copied and made to fit the current message: its sender, time and
        // relation are overwritten, while the rest of its content stays.
        MatrixEvent edit = *edits.at(qsizetype(rng() % edits.size()));
        // Matrix accepts a replacement only from the sender of the original event.
        edit.edit().sender = event.sender();
        // The offset is -1, 0 or +1, so edits stamped before, at and after the original time all
        // occur.
        edit.edit().origin_server_ts = event.timestamp() + double(rng() % 3) - 1;
        {
            NBCore::JSONObject relation{{"rel_type", "m.replace"}, {"event_id", *event.event_id()}};
            edit.edit().content.insert(QStringLiteral("m.relates_to"), relation);
        }
        // Each message is compared twice, first alone, marked by the null pointer, and then
        // together with its edit.
        for (const MatrixEvent* given : std::initializer_list<const MatrixEvent*>{nullptr, &edit}) {
            ChatRoom room(GeneratedRoom::roomID);
            room.ingest(given ? QList<MatrixEvent>{event, *given} : QList<MatrixEvent>{event});
            const QList<NBCore::ChatMessage> listed = room.messages();
            const std::optional<NBCore::ChatMessage> single =
                FeedFacts::singleMessage(GeneratedRoom::roomID, event, given);
            // Both sides must also agree when the room lists nothing for the event; only then is
            // there no message to compare.
            ASSERT_EQ(single.has_value(), !listed.isEmpty());
            if (single) {
                EXPECT_TRUE(FeedFacts::sameMessage(*single, listed.first())) << qPrintable(*event.event_id());
                ++compared;
            }
        }
    }
    // Without this lower bound the test could pass while nearly every message was missing on both
    // sides.
    EXPECT_GT(compared, 1000);
}

// The feed, its bubbles and the room hold one object for a message they all show in the same form, after
// a sync that extends the room too.
TEST(FeedRebuild, TheFeedSharesTheRoomsMessages)
{
    const QList<MatrixEvent> events = GeneratedRoom::events(900, 3);
    ChatRoom room = roomOf(events.first(800));
    RoomFeed feed(room, GeneratedRoom::agents());
    // The first pass checks a feed built from scratch, the second one rebuilt from it after the
    // remaining events arrived.
    for (int sync = 0; sync < 2; ++sync) {
        SCOPED_TRACE(sync);
        QHash<QString, NBCore::ChatMessage> listed;
        for (const NBCore::ChatMessage& message : room.messages())
            listed.insert(message.id(), message);
        QHash<QString, NBCore::ChatMessage> shown;
        qsizetype shared = 0;
        for (const NBCore::ChatMessage& message : feed.messages) {
            shown.insert(message.id(), message);
            const auto own = listed.constFind(message.id());
            // A message the feed shows in another form than the room can't be the same object, so
            // it is left out of the count.
            if (own == listed.cend() || !FeedFacts::sameMessage(*own, message))
                continue;
            EXPECT_TRUE(message.isSharedWith(*own)) << qPrintable(message.id());
            ++shared;
        }
        // More than half of the feed's messages must be shared, so the skip above can't hide a
        // feed that shares almost nothing.
        EXPECT_GT(shared, feed.messages.size() / 2);
        qsizetype bubbles = 0;
        for (const ChatBubble& bubble : feed.bubbles) {
            // Bubbles are held against the feed's own messages, which the loop above has already
            // tied to the room's.
            const auto message = shown.constFind(bubble.message.id());
            if (message == shown.cend() || !FeedFacts::sameMessage(*message, bubble.message))
                continue;
            EXPECT_TRUE(bubble.message.isSharedWith(*message)) << qPrintable(bubble.id);
            ++bubbles;
        }
        EXPECT_GT(bubbles, feed.bubbles.size() / 2);

        // The events from index 800 on arrive only after the first pass has been checked. The same
        // step at the end of the second pass has no further effect on the test.
        ingestMac(room, events.mid(800));
        feed = RoomFeed(room, GeneratedRoom::agents(), feed);
    }
}

// Every message of a busy room, built fresh or after a sync, finds the event its content comes from: itself
// or one of its own edits; no edit is taken for a message.
TEST(FeedRebuild, EveryMessageFindsTheEventItShows)
{
    const QList<MatrixEvent> events = GeneratedRoom::events(3000, 5);
    ChatRoom room = roomOf(events.first(2900));
    RoomFeed feed(room, GeneratedRoom::agents());
    for (int sync = 0; sync < 2; ++sync) {
        SCOPED_TRACE(sync);
        qsizetype edited = 0;
        for (const NBCore::ChatMessage& message : feed.messages) {
            ASSERT_TRUE(feed.latestID.contains(message.id())) << qPrintable(message.id());
            const QString shown = feed.latestID.value(message.id());
            // An entry that names the message itself means its own event is on display, so there
            // is no edit to look up.
            if (shown == message.id())
                continue;
            const auto edit = room.events().constFind(shown);
            // This has to stop the test, because the iterator is dereferenced on the next line.
            ASSERT_NE(edit, room.events().cend()) << qPrintable(shown);
            EXPECT_EQ(edit->replacementID(), message.id());
            // The table is keyed by messages, so the id of an edit may appear as a value but not
            // as a key.
            EXPECT_FALSE(feed.latestID.contains(shown));
            ++edited;
        }
        // At least eleven edited messages must turn up, or the checks on edits would hardly have
        // run.
        EXPECT_GT(edited, 10);
        // An unknown id yields the caller's default.
        EXPECT_EQ(feed.latestID.value(QStringLiteral("$absent"), QStringLiteral("none")), QStringLiteral("none"));

        ingestMac(room, events.mid(2900));
        feed = RoomFeed(room, GeneratedRoom::agents(), feed);
    }
}
