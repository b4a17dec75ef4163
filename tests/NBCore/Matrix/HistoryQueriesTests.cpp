#include "NBCore/Matrix/ChatRoom.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::edit;
using NBTest::event;
using NBTest::ids;
using NBTest::jsonObject;
using NBTest::textMessage;

namespace {

const QString roomID = QStringLiteral("!r");

MatrixEvent redaction(const QString& id, const QString& target)
{
    MatrixEvent e = event(R"({"type": "m.room.redaction", "sender": "@x:x", "content": {}})");
    e.edit().event_id = id;
    e.edit().redacts = target;
    return e;
}

} // namespace

TEST(HistoryQueries, WasRedacted)
{
    ChatRoom room(roomID);
    room.ingest({redaction("$r", "$notLoaded"), event(R"({"type": "m.room.message", "event_id": "$stripped", "content": {}})"),
                 event(R"({"type": "dez.udizir.group_control", "event_id": "$g", "content": {}})"),
                 textMessage("$m", "@a:x", 1, "x")});
    EXPECT_TRUE(room.wasRedacted(QStringLiteral("$notLoaded")));
    EXPECT_TRUE(room.wasRedacted(QStringLiteral("$stripped")));
    EXPECT_FALSE(room.wasRedacted(QStringLiteral("$g")));
    EXPECT_FALSE(room.wasRedacted(QStringLiteral("$m")));
    EXPECT_FALSE(room.wasRedacted(QStringLiteral("$unknown")));
}

TEST(HistoryQueries, MissingOriginalsAndTheirRestoration)
{
    ChatRoom room(roomID);
    room.ingest({edit("$e1", "@a:x", 10, "$o1", jsonObject(R"({"body": "a"})")),
                 edit("$e2", "@b:x", 11, "$o1", jsonObject(R"({"body": "b"})")),
                 edit("$e3", "@a:x", 12, "o2", jsonObject(R"({"body": "no $"})")),
                 [] { MatrixEvent e = edit("$e4", "@a:x", 13, "$o3", {}); e.edit().content.insert("m.new_content", "text"); return e; }(),
                 edit("$e5", "@a:x", 14, "$o4", jsonObject(R"({"body": "edit redacted"})")), redaction("$r1", "$e5"),
                 edit("$e6", "@a:x", 15, "$o5", jsonObject(R"({"body": "original redacted"})")), redaction("$r2", "$o5"),
                 edit("$e7", "@c:x", 16, "$o6", jsonObject(R"({"body": "c"})"))});
    EXPECT_EQ(room.missingEditRoots(), QStringList({"$o1", "$o6"}));

    room.restoreOriginals({});
    EXPECT_EQ(room.missingEditRoots(), QStringList({"$o1", "$o6"}));

    MatrixEvent otherRoom = textMessage("$o6", "@c:x", 1, "original");
    otherRoom.edit().room_id = QStringLiteral("!elsewhere");
    MatrixEvent itselfAnEdit = edit("$o6", "@c:x", 1, "$zzz", jsonObject(R"({"body": "x"})"));
    room.restoreOriginals({textMessage("$o1", "@z:x", 1, "wrong sender"), otherRoom, itselfAnEdit,
                           textMessage("$unrelated", "@a:x", 1, "not waited for")});
    EXPECT_EQ(room.missingEditRoots(), QStringList({"$o1", "$o6"}));
    EXPECT_FALSE(room.canonicalID(QStringLiteral("$e1")));

    room.restoreOriginals({textMessage("$o1", "@b:x", 1, "original")});
    EXPECT_EQ(room.missingEditRoots(), QStringList({"$o6"}));
    // The restored original shows the newest edit by its own sender.
    const QList<ChatMessage> messages = room.messages();
    ASSERT_EQ(ids(messages), QStringList({"$o1"}));
    EXPECT_EQ(messages.at(0).body(), "b");
    EXPECT_EQ(room.canonicalID(QStringLiteral("$e2")), "$o1");
    EXPECT_FALSE(room.canonicalID(QStringLiteral("$e1"))); // another sender than the original's
    EXPECT_EQ(room.canonicalID(QStringLiteral("$o1")), "$o1");
    EXPECT_FALSE(room.canonicalID(QStringLiteral("$unknown")));
}

TEST(HistoryQueries, CanonicalIDOfRetractedMessage)
{
    ChatRoom room(roomID);
    room.ingest({textMessage("$m", "@a:x", 1, "x"), edit("$e", "@a:x", 2, "$m", jsonObject(R"({"body": "y"})")),
                 redaction("$r", "$m")});
    EXPECT_FALSE(room.canonicalID(QStringLiteral("$m")));
    EXPECT_FALSE(room.canonicalID(QStringLiteral("$e")));
}

TEST(HistoryQueries, LatestEventAndReceiptTarget)
{
    ChatRoom empty(roomID);
    EXPECT_FALSE(empty.latestEventID());
    EXPECT_FALSE(empty.receiptEventID());
    EXPECT_EQ(empty.lastActivity(), 0);

    ChatRoom room(roomID);
    room.ingest({textMessage("$old", "@a:x", 10, "old"), textMessage("$new", "@a:x", 20, "new"),
                 edit("$edit", "@a:x", 30, "$old", jsonObject(R"({"body": "old, edited"})")),
                 event(R"({"type": "m.room.message", "event_id": "$reply", "sender": "@a:x", "origin_server_ts": 40,
                     "content": {"body": "in thread", "m.relates_to": {"rel_type": "m.thread", "event_id": "$old"}}})")});
    EXPECT_EQ(room.latestEventID(), "$reply");
    EXPECT_EQ(room.receiptEventID(), "$edit");
    EXPECT_EQ(room.lastActivity(), 40);

    ChatRoom threadOnly(roomID);
    threadOnly.ingest({event(R"({"type": "m.room.message", "event_id": "$t", "sender": "@a:x", "origin_server_ts": 5,
        "content": {"body": "x", "m.relates_to": {"rel_type": "m.thread", "event_id": "$root"}}})")});
    EXPECT_EQ(threadOnly.receiptEventID(), "$t");

    // Equal updatedAt: the first in list order wins.
    ChatRoom tie(roomID);
    tie.ingest({textMessage("$b", "@a:x", 5, "b"), textMessage("$a", "@a:x", 5, "a")});
    EXPECT_EQ(tie.latestEventID(), "$a");
}

TEST(HistoryQueries, RemindersAndMentions)
{
    const auto reminder = [](const char* id, double ts, const char* recipient) {
        MatrixEvent e = textMessage(QString::fromUtf8(id), QStringLiteral("@assistant:x"), ts, QStringLiteral("提醒"));
        e.edit().content.insert(QStringLiteral("dir.iruzud.assistant_reminder"),
                         JSONObject{{"recipient", QString::fromUtf8(recipient)}, {"title", ""}});
        return e;
    };
    const auto mention = [](const char* id, double ts, const char* sender) {
        MatrixEvent e = textMessage(QString::fromUtf8(id), QString::fromUtf8(sender), ts, QStringLiteral("@me hi"));
        e.edit().content.insert(QStringLiteral("m.mentions"), JSONObject{{"user_ids", JSONArray{"@me:x"}}});
        return e;
    };
    ChatRoom room(roomID);
    room.ingest({reminder("$r1", 10, "@me:x"), textMessage("$marker", "@b:x", 20, "read up to here"),
                 reminder("$r2", 30, "@me:x"), reminder("$r3", 40, "@else:x"), mention("$n1", 15, "@b:x"),
                 mention("$n2", 50, "@me:x"), mention("$n3", 45, "@b:x")});
    const QString me = QStringLiteral("@me:x");

    // Without unread notifications there are no reminders, whatever the marker says.
    EXPECT_TRUE(room.reminders(me).isEmpty());
    room.unread = 1;
    // Without a marker every message of someone else is unread.
    EXPECT_EQ(ids(room.reminders(me)), QStringList({"$r1", "$r2"}));
    room.ingest({event(R"({"type": "m.fully_read", "content": {"event_id": "$marker"}})")});
    EXPECT_EQ(ids(room.reminders(me)), QStringList({"$r2"}));
    EXPECT_EQ(room.latestMention(me), "$n3"); // $n2 is the user's own
    room.ingest({event(R"({"type": "m.fully_read", "content": {"event_id": "$n3"}})")});
    EXPECT_FALSE(room.latestMention(me));
    EXPECT_TRUE(room.reminders(QString()).isEmpty());

    // An edit after the marker makes a read message unread again.
    room.ingest({edit("$n1e", "@b:x", 60, "$n1", jsonObject(R"({"body": "@me edited",
                     "m.mentions": {"user_ids": ["@me:x"]}})"))});
    EXPECT_EQ(room.latestMention(me), "$n1");
}
