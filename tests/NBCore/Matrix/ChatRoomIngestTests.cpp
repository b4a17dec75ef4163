#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::event;
using NBTest::ids;
using NBTest::textMessage;

namespace {

MatrixEvent member(const QString& user, const char* content)
{
    MatrixEvent e = event(R"({"type": "m.room.member", "content": {}})");
    e.edit().state_key = user;
    e.edit().content = NBTest::jsonObject(content);
    return e;
}

} // namespace

TEST(ChatRoom, StartsEmpty)
{
    const ChatRoom unnamed(QStringLiteral("!r:x"));
    EXPECT_EQ(unnamed.id(), "!r:x");
    EXPECT_EQ(unnamed.name, "!r:x");
    EXPECT_EQ(ChatRoom(QStringLiteral("!r:x"), QStringLiteral("Team")).name, "Team");
    EXPECT_FALSE(unnamed.messageRevision());
    EXPECT_TRUE(unnamed.messages().isEmpty());
}

TEST(ChatRoom, PowerLevelsAndMembersRaiseAccessRevision)
{
    ChatRoom room(QStringLiteral("!r"));
    const char* levels = R"({"type": "m.room.power_levels", "state_key": "", "content": {"users_default": 10}})";
    room.ingest({event(levels), event(levels)});
    EXPECT_EQ(room.accessRevision, 1);
    room.ingest({event(R"({"type": "m.room.power_levels", "state_key": "x", "content": {"users_default": 99}})"),
                 event(R"({"type": "m.room.power_levels", "content": {"users_default": 99}})")});
    EXPECT_EQ(room.accessRevision, 1);

    room.ingest({member("@a:x", R"({"membership": "join", "displayname": "A", "avatar_url": "mxc://a"})")});
    EXPECT_EQ(room.accessRevision, 2);
    room.ingest({member("@a:x", R"({"membership": "join", "displayname": "A2"})")});
    EXPECT_EQ(room.accessRevision, 2);
    EXPECT_EQ(room.members.value("@a:x"), "A2");
    EXPECT_FALSE(room.memberAvatars.contains("@a:x"));

    room.ingest({member("@b:x", R"({"membership": "join"})")});
    EXPECT_EQ(room.members.value("@b:x"), "@b:x");
    EXPECT_EQ(room.accessRevision, 3);
    room.ingest({member("@b:x", R"({"membership": "leave"})"), member("@c:x", R"({"membership": "leave"})"),
                 member("@d:x", R"({})")});
    EXPECT_EQ(room.accessRevision, 4);
    EXPECT_FALSE(room.members.contains("@b:x"));
    EXPECT_EQ(room.members.size(), 1);

    // Without a state key there is no member to change.
    room.ingest({event(R"({"type": "m.room.member", "content": {"membership": "join"}})")});
    EXPECT_EQ(room.members.size(), 1);
}

// Name, avatar and encryption are room state: a timeline event without state key "" comes from any member.
TEST(ChatRoom, RoomDetailsOnlyFromRoomState)
{
    ChatRoom room(QStringLiteral("!r"), QStringLiteral("Old"));
    room.ingest({event(R"({"type": "m.room.name", "content": {"name": "Hijacked"}, "event_id": "$n", "sender": "@m:x"})"),
                 event(R"({"type": "m.room.name", "state_key": "x", "content": {"name": "Hijacked"}})"),
                 event(R"({"type": "m.room.avatar", "content": {"url": "mxc://evil"}, "sender": "@m:x"})"),
                 event(R"({"type": "m.room.encryption", "content": {}, "sender": "@m:x"})")});
    EXPECT_EQ(room.name, "Old");
    EXPECT_FALSE(room.avatarURL);
    EXPECT_FALSE(room.encrypted);

    room.ingest({event(R"({"type": "m.room.name", "state_key": "", "content": {"name": 5}})")});
    EXPECT_EQ(room.name, "Old");
    room.ingest({event(R"({"type": "m.room.name", "state_key": "", "content": {"name": ""}})")});
    EXPECT_EQ(room.name, "");
    room.ingest({event(R"({"type": "m.room.avatar", "state_key": "", "content": {"url": "mxc://ok"}})")});
    EXPECT_EQ(room.avatarURL, "mxc://ok");
    room.ingest({event(R"({"type": "m.room.avatar", "state_key": "", "content": {"url": 1}})")});
    EXPECT_FALSE(room.avatarURL);
    room.ingest({event(R"({"type": "m.room.encryption", "state_key": "", "content": {}})")});
    EXPECT_TRUE(room.encrypted);

    ChatRoom other(QStringLiteral("!o"));
    other.ingest({event(R"({"type": "m.room.encrypted", "content": {}, "event_id": "$e", "sender": "@m:x"})")});
    EXPECT_TRUE(other.encrypted);
}

// Read receipts and the fully-read marker come from the server's ephemeral and account data sections,
// which carry neither event id nor sender; the same types in the timeline are any member's.
TEST(ChatRoom, ReceiptsAndMarkerOnlyFromServerData)
{
    ChatRoom room(QStringLiteral("!r"));
    room.ingest({event(R"({"type": "m.receipt", "event_id": "$x", "content": {"$m": {"m.read": {"@a:x": {}}}}})"),
                 event(R"({"type": "m.receipt", "sender": "@m:x", "content": {"$m": {"m.read": {"@a:x": {}}}}})"),
                 event(R"({"type": "m.fully_read", "sender": "@m:x", "content": {"event_id": "$m"}})")});
    EXPECT_TRUE(room.messageReceipts.positions.isEmpty());
    EXPECT_FALSE(room.fullyRead);

    room.ingest({event(R"({"type": "m.receipt", "content": {
                     "$m1": {"m.read": {"@a:x": {"ts": 1}, "@b:x": {"thread_id": "$t"}}},
                     "$m2": {"m.read": {"@c:x": {}}, "m.read.private": {"@d:x": {}}},
                     "$m3": "junk"}})"),
                 event(R"({"type": "m.fully_read", "content": {"event_id": "$m1"}})")});
    EXPECT_EQ(room.messageReceipts.positions, (SmallMap<ReaderThread, QString>{
                                                  {{"@a:x", ""}, "$m1"}, {{"@b:x", "$t"}, "$m1"}, {{"@c:x", ""}, "$m2"}}));
    EXPECT_EQ(room.fullyRead, "$m1");
    room.ingest({event(R"({"type": "m.fully_read", "content": {"event_id": 3}})")});
    EXPECT_FALSE(room.fullyRead);
}

TEST(ChatRoom, SessionReceiptsFillReceivedBy)
{
    struct Case {
        const char* name;
        const char* event;
        bool counted;
    };
    const Case cases[] = {
        {"read", R"({"type": "dez.udizir.session_receipt", "sender": "@a:x", "event_id": "$s", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
         true},
        {"received", R"({"type": "dez.udizir.session_receipt", "sender": "@a:x", "content":
            {"version": 1, "status": "received", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
         true},
        {"version as text", R"({"type": "dez.udizir.session_receipt", "sender": "@a:x", "content":
            {"version": "1", "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
         false},
        {"other status", R"({"type": "dez.udizir.session_receipt", "sender": "@a:x", "content":
            {"version": 1, "status": "seen", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
         false},
        {"other relation", R"({"type": "dez.udizir.session_receipt", "sender": "@a:x", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "m.reference", "event_id": "$m"}}})",
         false},
        {"no sender", R"({"type": "dez.udizir.session_receipt", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
         false},
    };
    for (const Case& c : cases) {
        ChatRoom room(QStringLiteral("!r"));
        room.ingest({event(c.event)});
        EXPECT_EQ(room.receivedBy.value("$m").contains("@a:x"), c.counted) << c.name;
    }
}

TEST(ChatRoom, KeepsOnlyTimelineTypesWithIDs)
{
    ChatRoom room(QStringLiteral("!r"));
    room.ingest({event(R"({"type": "m.room.message", "content": {"body": "no id"}})"),
                 event(R"({"type": "m.room.message", "event_id": "$m", "content": {"body": "a"}})"),
                 event(R"({"type": "m.room.redaction", "event_id": "$r", "content": {}})"),
                 event(R"({"type": "dez.udizir.group_control", "event_id": "$g", "content": {}})"),
                 event(R"({"type": "m.reaction", "event_id": "$x", "content": {}})"),
                 event(R"({"type": "m.room.member", "event_id": "$y", "state_key": "@a:x", "content": {}})")});
    QStringList kept = room.events().keys();
    kept.sort();
    EXPECT_EQ(kept, QStringList({"$g", "$m", "$r"}));
}

TEST(ChatRoom, MessageRevisionChangesOnlyWithKeptEvents)
{
    ChatRoom room(QStringLiteral("!r"));
    room.ingest({textMessage("$1", "@a:x", 1, "one")});
    const std::optional<QUuid> first = room.messageRevision();
    ASSERT_TRUE(first);

    room.ingest({event(R"({"type": "m.receipt", "content": {"$1": {"m.read": {"@b:x": {}}}}})"),
                 event(R"({"type": "m.typing", "content": {}})")});
    EXPECT_EQ(room.messageRevision(), first);
    EXPECT_EQ(room.messageReceipts.positions.value({"@b:x", ""}), "$1");

    room.ingest({textMessage("$2", "@a:x", 2, "two")});
    ASSERT_TRUE(room.messageRevision());
    EXPECT_NE(room.messageRevision(), first);
    EXPECT_EQ(ids(room.messages()), QStringList({"$1", "$2"}));

    // Assigning the events drops the cache; the list is then computed on read until the next ingestion.
    room.removeEvent(QStringLiteral("$2"));
    EXPECT_FALSE(room.messageRevision());
    EXPECT_EQ(ids(room.messages()), QStringList({"$1"}));
    room.ingest({});
    EXPECT_TRUE(room.messageRevision());
}

// Storing an event the message list does not read keeps the list; one it reads drops it.
TEST(ChatRoom, InsertingEventsDropsTheListOnlyWhenItReadsThem)
{
    struct Case {
        const char* name;
        const char* json;
        bool keepsList;
    };
    const Case cases[] = {
        {"member", R"({"type": "m.room.member", "event_id": "$d", "state_key": "@b:x", "content": {"membership": "join"}})", true},
        {"acknowledgement", R"({"type": "dez.udizir.group_control_ack", "event_id": "$d", "content": {"status": "accepted"}})", true},
        {"message", R"({"type": "m.room.message", "event_id": "$d", "origin_server_ts": 2, "content": {"body": "x"}})", false},
        {"edit on a detail", R"({"type": "m.room.member", "event_id": "$d", "state_key": "@b:x", "content": {"m.relates_to": {"rel_type": "m.replace", "event_id": "$1"}}})", false},
        {"stop report on a detail", R"({"type": "m.room.member", "event_id": "$d", "state_key": "@b:x", "content": {"dez.udizir.execution": {}}})", false},
        {"detail over a message", R"({"type": "m.room.member", "event_id": "$1", "state_key": "@b:x", "content": {"membership": "join"}})", false},
    };
    for (const Case& step : cases) {
        ChatRoom room(QStringLiteral("!r"));
        room.ingest({textMessage("$1", "@a:x", 1, "one")});
        const std::optional<QUuid> before = room.messageRevision();
        ASSERT_TRUE(before);
        room.insertEvent(event(step.json));
        EXPECT_EQ(room.messageRevision() == before, step.keepsList) << step.name;
    }
}

// A copy of a room shares its storage: changing the copy leaves the original as it was.
TEST(ChatRoom, CopiesAreIndependentValues)
{
    ChatRoom room(QStringLiteral("!r"));
    room.ingest({textMessage("$1", "@a:x", 1, "one")});
    ChatRoom copy = room;
    copy.ingest({textMessage("$2", "@a:x", 2, "two")});
    copy.name = QStringLiteral("renamed");
    EXPECT_EQ(room.events().size(), 1);
    EXPECT_EQ(room.messages().size(), 1);
    EXPECT_EQ(room.name, "!r");
    EXPECT_EQ(copy.messages().size(), 2);
}

TEST(ChatRoom, Prepend)
{
    const MatrixEvent edit = NBTest::edit("$e", "@a:x", 50, "$old", NBTest::jsonObject(R"({"body": "x"})"));
    const MatrixEvent stateEvent = event(R"({"type": "m.room.member", "state_key": "@z:x", "event_id": "$s",
        "content": {"membership": "join"}})");
    struct Case {
        const char* name;
        std::optional<QString> previousBatch;
        QList<MatrixEvent> page;
        std::optional<QString> end;
        QString from;
        std::optional<QString> expectedPrevious;
        bool exhausted;
        std::optional<QString> cursorOn;
        qsizetype kept;
    };
    const Case cases[] = {
        {"stale token", "t1", {textMessage("$1", "@a:x", 10, "x")}, "t2", "t0", "t1", false, std::nullopt, 0},
        {"no token yet", std::nullopt, {textMessage("$1", "@a:x", 10, "x")}, "t2", "t0", std::nullopt, false,
         std::nullopt, 0},
        {"page", "t1", {edit, textMessage("$2", "@a:x", 20, "x"), textMessage("$1", "@a:x", 10, "x")}, "t2", "t1", "t2",
         false, "$2", 3},
        {"empty page", "t1", {}, "t2", "t1", std::nullopt, true, std::nullopt, 0},
        {"end equals from", "t1", {textMessage("$1", "@a:x", 10, "x")}, "t1", "t1", std::nullopt, true, "$1", 1},
        {"no end", "t1", {textMessage("$1", "@a:x", 10, "x")}, std::nullopt, "t1", std::nullopt, true, "$1", 1},
        // A page of membership changes only is not the start of the room.
        {"only state events", "t1", QList<MatrixEvent>(50, stateEvent), "t2", "t1", "t2", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        ChatRoom room(QStringLiteral("!r"));
        room.previousBatch = c.previousBatch;
        room.prepend(c.page, c.end, c.from);
        EXPECT_EQ(room.previousBatch, c.expectedPrevious) << c.name;
        EXPECT_EQ(room.historyExhausted, c.exhausted) << c.name;
        EXPECT_EQ(room.events().size(), c.kept) << c.name;
        if (c.cursorOn)
            EXPECT_EQ(room.historyCursors, (QHash<QString, QString>{{*c.cursorOn, c.from}})) << c.name;
        else
            EXPECT_TRUE(room.historyCursors.isEmpty()) << c.name;
        EXPECT_TRUE(room.members.isEmpty()) << c.name;
    }

    // A caller that filtered the page tells whether the server's page was empty.
    ChatRoom filtered(QStringLiteral("!r"));
    filtered.previousBatch = QStringLiteral("t1");
    filtered.prepend({}, QStringLiteral("t2"), QStringLiteral("t1"), true);
    EXPECT_EQ(filtered.previousBatch, "t2");
    EXPECT_FALSE(filtered.historyExhausted);

    ChatRoom fromPage(QStringLiteral("!r"));
    fromPage.previousBatch = QStringLiteral("t1");
    fromPage.prepend(MessagePage{QList<MatrixEvent>{textMessage("$1", "@a:x", 10, "x")}, QStringLiteral("t2"),
                                 QList<MatrixEvent>{stateEvent}},
                     QStringLiteral("t1"));
    EXPECT_EQ(fromPage.previousBatch, "t2");
    EXPECT_EQ(ids(fromPage.messages()), QStringList({"$1"}));
    EXPECT_TRUE(fromPage.members.isEmpty());
}

TEST(ChatRoom, IngestRoomStateReplacesMembersOnlyWithAJoin)
{
    ChatRoom room(QStringLiteral("!r"));
    room.ingest({member("@old:x", R"({"membership": "join", "avatar_url": "mxc://o"})")});
    room.ingestRoomState({member("@gone:x", R"({"membership": "leave"})")});
    EXPECT_FALSE(room.hasMemberState);
    EXPECT_TRUE(room.members.contains("@old:x"));

    room.ingestRoomState({member("@new:x", R"({"membership": "join"})")});
    EXPECT_TRUE(room.hasMemberState);
    EXPECT_EQ(room.members.keys(), QStringList({"@new:x"}));
    EXPECT_TRUE(room.memberAvatars.isEmpty());
}

TEST(ChatRoom, CanSendEvent)
{
    const auto roomWith = [](const char* levels) {
        ChatRoom room(QStringLiteral("!r"));
        MatrixEvent powerLevels = event(R"({"type": "m.room.power_levels", "state_key": "", "content": {}})");
        powerLevels.edit().content = NBTest::jsonObject(levels);
        room.ingest({member("@a:x", R"({"membership": "join"})"), powerLevels});
        return room;
    };
    struct Case {
        const char* levels;
        const char* type;
        bool allowed;
    };
    const Case cases[] = {
        {R"({})", "m.room.message", true},
        {R"({"users": {"@a:x": "50"}, "events_default": 50})", "m.room.message", true},
        {R"({"users": {"@a:x": "+50"}, "events_default": 50})", "m.room.message", true},
        {R"({"users": {"@a:x": 49.5}, "users_default": 100})", "m.room.message", false},
        {R"({"users": {"@a:x": "50.0"}})", "m.room.message", false},
        {R"({"users": {"@a:x": " 50"}})", "m.room.message", false},
        {R"({"users": {"@a:x": "-"}})", "m.room.message", false},
        {R"({"users": {"@a:x": "99999999999999999999"}})", "m.room.message", false},
        {R"({"users": {"@a:x": 1e30}})", "m.room.message", false},
        {R"({"users": {"@a:x": true}})", "m.room.message", false},
        {R"({"users_default": 10, "events": {"m.room.message": 20}, "events_default": 0})", "m.room.message", false},
        {R"({"users_default": 10, "events": {"m.room.message": 20}, "events_default": 0})", "m.reaction", true},
        {R"({"users_default": 10, "events": {"m.room.message": null}})", "m.room.message", false},
        {R"({"users": "none", "users_default": 100, "events_default": 100})", "m.room.message", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roomWith(c.levels).canSendEvent(QString::fromUtf8(c.type), QStringLiteral("@a:x")), c.allowed)
            << c.levels << " " << c.type;

    const ChatRoom open = roomWith("{}");
    EXPECT_TRUE(open.canPostMessage(QStringLiteral("@a:x")));
    EXPECT_FALSE(open.canPostMessage(QStringLiteral("@stranger:x")));
    ChatRoom encrypted = open;
    encrypted.encrypted = true;
    EXPECT_FALSE(encrypted.canPostMessage(QStringLiteral("@a:x")));
}
