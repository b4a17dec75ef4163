/*
 * Feeds sync replies to MatrixState and checks the rooms, invitations, direct rooms and batch
 * token that result. State builds up over successive replies, so the order of the apply calls
 * matters: a later reply adds to a room, resets its timeline when it is marked limited, or leaves
 * it alone. Larger replies come from fixture files, small ones are written inline. One test
 * applies the same replies once in turn and once with rooms spread over threads, and expects the
 * same outcome.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace NBCore;
using NBTest::ids;

namespace {

SyncResponse fixture(const char* name)
{
    return SyncResponse::parse(NBTest::readFile(NBTest::testDataPath(QStringLiteral("matrix/") + QString::fromUtf8(name))));
}

SyncResponse reply(const char* text)
{
    return Decoding::decode<SyncResponse>(NBTest::json(text));
}

} // namespace

TEST(MatrixState, AppliesJoinedInvitedAndLeftRooms)
{
    MatrixState state;
    // Before the first reply there is no token at all, which is distinct from an empty one.
    EXPECT_FALSE(state.nextBatch);
    state.apply(fixture("sync-initial.json"), QStringLiteral("@me:x"));

    EXPECT_EQ(state.nextBatch, "s1");
    // A user whose list of direct rooms is empty keeps an entry.
    EXPECT_EQ(state.directRooms,
              (QHash<QString, QStringList>{{"@bob:x", QStringList{"!dm:x"}}, {"@carol:x", QStringList()}}));

    // Sorted so that the comparison does not depend on the order in which the container yields its
    // keys.
    QStringList joined = state.rooms.keys();
    joined.sort();
    EXPECT_EQ(joined, QStringList({"!dm:x", "!team:x"}));
    // An invitation without a usable name shows the room id in its place, as !blank:x does.
    EXPECT_EQ(state.invites, (QHash<QString, QString>{{"!inv:x", "邀请房间"}, {"!blank:x", "!blank:x"}}));
    EXPECT_EQ(state.inviters, (QHash<QString, QString>{{"!inv:x", "@carol:x"}, {"!blank:x", "@carol:x"}}));

    const ChatRoom team = state.rooms.value("!team:x");
    EXPECT_EQ(team.name, "研发团队");
    EXPECT_EQ(team.avatarURL, "mxc://x/team");
    // A member without a display name is listed under the user id, as @bob:x is, whereas the
    // avatar map has entries just for members with an avatar.
    EXPECT_EQ(team.members, (QHash<QString, QString>{{"@me:x", "我"}, {"@agent:x", "Agent"}, {"@bob:x", "@bob:x"}}));
    EXPECT_EQ(team.memberAvatars, (QHash<QString, QString>{{"@agent:x", "mxc://x/agent"}}));
    EXPECT_EQ(team.accessRevision, 4);
    EXPECT_TRUE(team.canPostMessage(QStringLiteral("@bob:x")));
    EXPECT_TRUE(team.canSendEvent(QStringLiteral("m.room.power_levels"), QStringLiteral("@me:x")));
    EXPECT_FALSE(team.canSendEvent(QStringLiteral("m.room.power_levels"), QStringLiteral("@bob:x")));
    EXPECT_EQ(team.unread, 2);
    EXPECT_EQ(team.highlights, 1);
    EXPECT_EQ(team.previousBatch, "p1");
    EXPECT_FALSE(team.historyExhausted);
    // The batch token is held twice: as the room's previousBatch and under the event id $t1 in
    // historyCursors.
    EXPECT_EQ(team.historyCursors, (QHash<QString, QString>{{"$t1", "p1"}}));
    EXPECT_EQ(team.messageReceipts.positions, (SmallMap<ReaderThread, QString>{{{"@agent:x", ""}, "$t1"}}));
    EXPECT_EQ(team.fullyRead, "$t1");
    EXPECT_EQ(ids(team.messages()), QStringList({"$t1", "$t2"}));
    EXPECT_TRUE(team.messageRevision());
    // The timeline holds an edit of $older, which is not loaded. The edit is not listed as a
    // message; its root is reported here instead.
    EXPECT_EQ(team.missingEditRoots(), QStringList({"$older"}));

    const ChatRoom dm = state.rooms.value("!dm:x");
    EXPECT_EQ(dm.name, "!dm:x");
    EXPECT_FALSE(dm.previousBatch);
    EXPECT_TRUE(dm.historyCursors.isEmpty());
    EXPECT_EQ(dm.unread, 0);
}

// Without a user id the invitations are not narrowed to one user: the same reply now names @dave:x
// as inviter of !inv:x instead of @carol:x, and !others:x appears, which the test above does not
// find for @me:x.
TEST(MatrixState, InvitationsWithoutUserID)
{
    MatrixState state;
    state.apply(fixture("sync-initial.json"));
    EXPECT_EQ(state.inviters.value("!inv:x"), "@dave:x");
    EXPECT_EQ(state.invites.value("!others:x"), "!others:x");
    EXPECT_EQ(state.inviters.value("!others:x"), "@dave:x");
    EXPECT_FALSE(state.invites.contains("!dm:x"));
}

TEST(MatrixState, LimitedTimelineResetsTheRoom)
{
    MatrixState state;
    state.apply(fixture("sync-initial.json"), QStringLiteral("@me:x"));
    ChatRoom before = state.rooms.value("!team:x");
    ASSERT_FALSE(before.messageReceipts.positions.isEmpty());

    state.apply(fixture("sync-limited.json"), QStringLiteral("@me:x"));
    EXPECT_EQ(state.nextBatch, "s2");
    const ChatRoom team = state.rooms.value("!team:x");
    // Only the message an edit of the new timeline refers to survives.
    const QList<ChatMessage> messages = team.messages();
    // $t2 is dropped with the old timeline, while $t1 stays because the edit $t1e needs its root
    // to be shown.
    EXPECT_EQ(ids(messages), QStringList({"$t1", "$t9"}));
    EXPECT_EQ(messages.at(0).body(), "你好（改）");
    EXPECT_EQ(messages.at(0).latestID(), "$t1e");
    EXPECT_EQ(team.previousBatch, "p2");
    // The cursors are replaced, not added to: the entry for $t1 is gone along with the gap it no
    // longer describes.
    EXPECT_EQ(team.historyCursors, (QHash<QString, QString>{{"$t9", "p2"}}));
    // The flag drops although the member map checked below keeps its three entries, so a filled
    // map does not imply that member state is loaded.
    EXPECT_FALSE(team.hasMemberState);
    // Members, read receipts, markers and counts stay.
    EXPECT_EQ(team.members.size(), 3);
    EXPECT_EQ(team.messageReceipts.positions, (SmallMap<ReaderThread, QString>{{{"@agent:x", ""}, "$t1"}}));
    EXPECT_EQ(team.fullyRead, "$t1");
    EXPECT_EQ(team.unread, 2);
    // The value taken out before was not changed.
    EXPECT_EQ(ids(before.messages()), QStringList({"$t1", "$t2"}));

    const ChatRoom dm = state.rooms.value("!dm:x");
    EXPECT_EQ(dm.previousBatch, "pdm2");
    EXPECT_EQ(ids(dm.messages()), QStringList({"$d1", "$d2"}));
}

TEST(MatrixState, RoomsBuiltSideBySideEqualTheRoomsBuiltInTurn)
{
    // Each room on its own thread, the last room first.
    const MatrixState::RangeRunner eachOnItsThread = [](qsizetype count,
                                                         const std::function<void(qsizetype, qsizetype)>& work) {
        std::vector<std::thread> threads;
        // The index must be signed, since the loop ends when it falls below 0. Each thread gets
        // the half-open range [room, room + 1), so each index is worked on exactly once.
        for (qsizetype room = count - 1; room >= 0; --room)
            threads.emplace_back([&work, room] { work(room, room + 1); });
        // Joining before returning keeps `work` alive for the threads that refer to it, and
        // destroying a thread that was not joined would end the program.
        for (std::thread& thread : threads)
            thread.join();
    };
    MatrixState inTurn;
    MatrixState sideBySide;
    for (const char* name : {"sync-initial.json", "sync-limited.json"}) {
        const SyncResponse response = fixture(name);
        inTurn.apply(response, QStringLiteral("@me:x"));
        // Each joined room of the reply is finished once, after its section is in (one that the reply also
        // leaves included), and sees what its section brought.
        std::mutex finishing;
        QStringList finished;
        // May run on several threads at once, hence the lock around the shared list. An entry
        // reads like "!team:x=!team:x/2": the key, the id the room itself reports, and its number
        // of messages.
        const auto finish = [&](const QString& roomID, ChatRoom& room) {
            const std::lock_guard lock(finishing);
            finished.append(roomID + u'=' + room.id() + u'/' + QString::number(room.messages().size()));
        };
        sideBySide.apply(response, QStringLiteral("@me:x"), eachOnItsThread, finish);
        finished.sort();
        QStringList expected;
        for (const QString& roomID : response.rooms->join->keys()) {
            // A room that the reply both joins and leaves is no longer in the state, so its
            // finishing call is expected to have seen 0 messages.
            const qsizetype messages = inTurn.rooms.contains(roomID) ? inTurn.rooms[roomID].messages().size() : 0;
            expected.append(roomID + u'=' + roomID + u'/' + QString::number(messages));
        }
        expected.sort();
        EXPECT_EQ(finished, expected);

        EXPECT_EQ(sideBySide.nextBatch, inTurn.nextBatch);
        EXPECT_EQ(sideBySide.invites, inTurn.invites);
        EXPECT_EQ(sideBySide.inviters, inTurn.inviters);
        // The loop below walks the rooms of inTurn and would not notice an extra room on the other
        // side; this count does.
        ASSERT_EQ(sideBySide.rooms.keys().size(), 2);
        for (auto held = inTurn.rooms.cbegin(); held != inTurn.rooms.cend(); ++held) {
            SCOPED_TRACE(held.key().toStdString());
            ASSERT_TRUE(sideBySide.rooms.contains(held.key()));
            const ChatRoom& room = sideBySide.rooms[held.key()];
            EXPECT_EQ(room.id(), held.key());
            EXPECT_EQ(room.name, held->name);
            EXPECT_EQ(room.members, held->members);
            EXPECT_EQ(room.unread, held->unread);
            EXPECT_EQ(room.previousBatch, held->previousBatch);
            EXPECT_EQ(room.historyCursors, held->historyCursors);
            EXPECT_EQ(room.messageReceipts.positions, held->messageReceipts.positions);
            EXPECT_EQ(room.messages(), held->messages());
            // Two empty lists would also compare equal, so the rooms must actually hold messages.
            EXPECT_FALSE(room.messages().isEmpty());
        }
    }
}

TEST(MatrixState, NonLimitedTimelineKeepsPaginationState)
{
    MatrixState state;
    state.apply(reply(R"({"next_batch": "a", "rooms": {"join": {"!r": {"timeline": {"prev_batch": "p1", "events": []}}}}})"));
    // The reply is not limited, so the timeline continues and p2 is ignored: going back through
    // history still has to start from p1.
    state.apply(reply(R"({"next_batch": "b", "rooms": {"join": {"!r": {"timeline": {"prev_batch": "p2", "events": []}}}}})"));
    EXPECT_EQ(state.rooms.value("!r").previousBatch, "p1");

    ChatRoom room = state.rooms.value("!r");
    // A history page without events marks the history as exhausted, even though it came with a
    // further token, p0.
    room.prepend({}, QStringLiteral("p0"), QStringLiteral("p1"));
    ASSERT_TRUE(room.historyExhausted);
    // `room` is a copy, so the state sees the change only once it is put back.
    state.rooms.insert("!r", room);
    // The token p3 must not reopen a history that has already been read to its start.
    state.apply(reply(R"({"next_batch": "c", "rooms": {"join": {"!r": {"timeline": {"prev_batch": "p3", "events": []}}}}})"));
    EXPECT_FALSE(state.rooms.value("!r").previousBatch);
    EXPECT_TRUE(state.rooms.value("!r").historyExhausted);
}

TEST(MatrixState, ReplyWithoutRoomsOnlyAdvances)
{
    MatrixState state;
    state.apply(fixture("sync-initial.json"), QStringLiteral("@me:x"));
    const MatrixState before = state;
    state.apply(reply(R"({"next_batch": "s3"})"));
    EXPECT_EQ(state.nextBatch, "s3");
    EXPECT_EQ(state.rooms.size(), before.rooms.size());
    EXPECT_EQ(state.invites, before.invites);
    EXPECT_EQ(state.directRooms, before.directRooms);
}

// A malformed event is dropped at decoding; the rest of the reply applies and the token advances.
TEST(MatrixState, ReplyWithABadEventStillApplies)
{
    MatrixState state;
    state.apply(SyncResponse::parse(R"({"next_batch": "s7", "rooms": {"join": {"!r": {"timeline": {"events": [
        {"type": "m.room.message", "event_id": "$bad", "sender": "@a:x", "content": "not an object"},
        {"type": "m.room.message", "event_id": "$ok", "sender": "@a:x", "origin_server_ts": 1,
         "content": {"body": "fine"}}]}}}}})"));
    // If the token stayed behind, the next sync would start from the old position and bring the
    // same bad event again.
    EXPECT_EQ(state.nextBatch, "s7");
    EXPECT_EQ(ids(state.rooms.value("!r").messages()), QStringList({"$ok"}));
}
