/*
 * Checks what a ChatRoom reports about who has received, read or accepted a message. The helpers
 * build events that go through ingest, only() picks the resulting message out of the room, and
 * supplementReceipts() or readers() is then asked about it. Some tests edit that message first,
 * because its latestID decides which evidence applies. Later tests share audienceRoom, whose
 * message carries a read audience that determines who is listed.
 */
#include "NBCore/Matrix/ChatRoom.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::event;
using NBTest::json;

namespace {

const QString roomID = QStringLiteral("!r");

// Builds the supplement $sup of @me:x, valid as long as the targets are. Both texts are pasted
// into the JSON unescaped, and extra follows the targets directly, so it has to begin with a
// comma.
MatrixEvent steer(const char* targets, const char* extra = "")
{
    const QString text = QStringLiteral(R"({"type": "dez.udizir.group_control", "event_id": "$sup", "sender": "@me:x",
        "origin_server_ts": 100, "content": {"version": 1, "action": "steer", "body": "also this",
        "targets": %1 %2}})")
                             .arg(QString::fromUtf8(targets), QString::fromUtf8(extra));
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(text.toUtf8().constData()));
}

// The placeholders are not in argument order: run fills %3 and status %4. The reason "busy" is
// sent with acceptances too, where the tests expect it to have no effect. Run ids keep their
// spaces, which the test of exact run text relies on.
MatrixEvent ack(const char* id, const char* agent, const char* run, const char* status, const char* request = "$sup")
{
    const QString text = QStringLiteral(R"({"type": "dez.udizir.group_control_ack", "event_id": "%1", "sender": "%2",
        "content": {"version": 1, "status": "%4", "request_event_id": "%5", "run_id": "%3", "reason": "busy"}})")
                             .arg(QString::fromUtf8(id), QString::fromUtf8(agent), QString::fromUtf8(run),
                                  QString::fromUtf8(status), QString::fromUtf8(request));
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(text.toUtf8().constData()));
}

MatrixEvent sessionReceipt(const char* id, const char* sender, const char* status, const char* target)
{
    const QString text = QStringLiteral(R"({"type": "dez.udizir.session_receipt", "event_id": "%1", "sender": "%2",
        "content": {"version": 1, "status": "%3", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "%4"}}})")
                             .arg(QString::fromUtf8(id), QString::fromUtf8(sender), QString::fromUtf8(status),
                                  QString::fromUtf8(target));
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(text.toUtf8().constData()));
}

MatrixEvent redaction(const char* id, const char* target)
{
    // The JSON holds neither an id nor a target; both are set on the parsed event, the target as
    // the top-level redacts.
    MatrixEvent e = event(R"({"type": "m.room.redaction", "sender": "@x:x", "content": {}})");
    e.edit().event_id = QString::fromUtf8(id);
    e.edit().redacts = QString::fromUtf8(target);
    return e;
}

// Reports an unknown id as a test failure and returns an empty message, so the calling test goes
// on. A fatal ASSERT cannot be used here, since GoogleTest allows it only in functions that return
// void.
ChatMessage only(const ChatRoom& room, const QString& id)
{
    for (const ChatMessage& message : room.messages()) {
        if (message.id() == id)
            return message;
    }
    ADD_FAILURE() << "no message " << id.toStdString();
    return {};
}

using Status = SupplementReceipt::Status;

} // namespace

TEST(SupplementReceipts, InvalidSupplementsHaveNoTargets)
{
    struct Case {
        const char* name;
        MatrixEvent event;
    };
    // Each case departs from a valid supplement in one respect, and the lambdas, called on the
    // spot, change fields that steer() fixes. One bad target spoils the whole list: in "agent
    // without server" and "not an object" the first target, @a:x with run r, is fine, yet no rows
    // are expected.
    const Case cases[] = {
        {"version 2", [] { MatrixEvent e = steer(R"([{"agent_id": "@a:x", "run_id": "r"}])"); e.edit().content.insert("version", 2); return e; }()},
        {"version as text", [] { MatrixEvent e = steer(R"([{"agent_id": "@a:x", "run_id": "r"}])"); e.edit().content.insert("version", "1"); return e; }()},
        {"blank body", [] { MatrixEvent e = steer(R"([{"agent_id": "@a:x", "run_id": "r"}])"); e.edit().content.insert("body", " \n\t"); return e; }()},
        {"duplicate agent", steer(R"([{"agent_id": "@a:x", "run_id": "r"}, {"agent_id": "@a:x", "run_id": "s"}])")},
        {"agent without server", steer(R"([{"agent_id": "@a:x", "run_id": "r"}, {"agent_id": "@b", "run_id": "s"}])")},
        {"agent is the sender", steer(R"([{"agent_id": "@me:x", "run_id": "r"}])")},
        {"blank run", steer(R"([{"agent_id": "@a:x", "run_id": "  "}])")},
        {"not an object", steer(R"([{"agent_id": "@a:x", "run_id": "r"}, "x"])")},
        {"no targets", steer(R"([])")},
        {"targets not a list", steer(R"({})")},
        {"another sender", [] { MatrixEvent e = steer(R"([{"agent_id": "@a:x", "run_id": "r"}])"); e.edit().sender = "@else:x"; return e; }()},
        {"another room", [] { MatrixEvent e = steer(R"([{"agent_id": "@a:x", "run_id": "r"}])"); e.edit().room_id = "!o"; return e; }()},
    };
    for (const Case& c : cases) {
        ChatRoom room(roomID);
        // The acknowledgement matches @a:x and run r, so a supplement wrongly taken as valid would
        // show up as an accepted row.
        room.ingest({c.event, ack("$k", "@a:x", "r", "accepted")});
        // Built by hand instead of taken from the room, with the sender fixed to @me:x. In the
        // case "another sender" the stored event therefore disagrees with the message.
        const ChatMessage message({.id = "$sup", .sender = "@me:x", .timestamp = 100, .body = "", .latestID = "$sup",
                                   .content = c.event.content()});
        EXPECT_TRUE(room.supplementReceipts(message).isEmpty()) << c.name;
    }
}

TEST(SupplementReceipts, RowsPerTarget)
{
    ChatRoom room(roomID);
    // The four targets cover one outcome each. Run ids are compared without trimming, so " r " is
    // matched by an acknowledgement with the same spaces.
    room.ingest({steer(R"([{"agent_id": "@a:x", "run_id": " r "}, {"agent_id": "@b:x", "run_id": "s"},
                           {"agent_id": "@c:x", "run_id": "t"}, {"agent_id": "@d:x", "run_id": "u"}])"),
                 ack("$ka", "@a:x", " r ", "accepted"),                          // accepted with the exact run text
                 ack("$kb1", "@b:x", "s", "accepted"), ack("$kb2", "@b:x", "s", "rejected"), // rejection wins
                 ack("$kc", "@c:x", "other", "accepted"),                         // another run: unconfirmed
                 ack("$kd1", "@d:x", "u", "accepted"), redaction("$r", "$kd1")}); // redacted acceptance
    const ChatMessage message = only(room, QStringLiteral("$sup"));
    const QList<SupplementReceipt> rows = room.supplementReceipts(message);
    // Every target gets a row, in the order of the target list, whether or not its agent has
    // answered. The size is asserted because the rows are indexed below.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].id, "@a:x");
    EXPECT_EQ(rows[0].status, Status::accepted());
    EXPECT_EQ(rows[0].receiptID, "$ka");
    EXPECT_EQ(rows[1].status, Status::rejected(QStringLiteral("busy")));
    // The row cites the event that settled its status, here the rejection and not the earlier
    // acceptance $kb1.
    EXPECT_EQ(rows[1].receiptID, "$kb2");
    EXPECT_EQ(rows[2].status, Status::unconfirmed());
    EXPECT_FALSE(rows[2].receiptID);
    EXPECT_EQ(rows[3].status, Status::unconfirmed());
    // A rejection without a reason is distinct from one whose reason is empty.
    EXPECT_NE(Status::rejected(std::nullopt), Status::rejected(QString()));

    // An edited supplement has no targets.
    ChatMessage edited = message;
    // An id that differs from the message's own marks it as edited; for an unedited message the
    // two are equal.
    edited.edit().latestID = QStringLiteral("$edit");
    EXPECT_TRUE(room.supplementReceipts(edited).isEmpty());
}

TEST(Readers, EvidenceWithoutAudience)
{
    ChatRoom room(roomID);
    // The message carries no read audience, so the list is built from evidence alone. @a:x has
    // both a received and a read receipt, @me:x is the sender, and the receipt of @gone:x is
    // redacted within the same batch.
    room.ingest({NBTest::textMessage("$m", "@me:x", 100, "hello"), NBTest::textMessage("$later", "@me:x", 200, "x"),
                 sessionReceipt("$s1", "@a:x", "received", "$m"), sessionReceipt("$s2", "@a:x", "read", "$m"),
                 sessionReceipt("$s3", "@b:x", "received", "$m"), sessionReceipt("$s4", "@me:x", "read", "$m"),
                 sessionReceipt("$s5", "@gone:x", "read", "$m"), redaction("$r", "$s5"),
                 ack("$k", "@c:x", "r", "accepted", "$m"), // an acceptance of no supplement counts for nothing
                 event(R"({"type": "m.receipt", "content": {"$m": {"m.read": {"@h1:x": {}}},
                     "$later": {"m.read": {"@h2:x": {}}}}})")});
    room.members.insert(QStringLiteral("@a:x"), QStringLiteral("Alice"));
    const QList<MessageReader> readers =
        room.readers(only(room, QStringLiteral("$m")), {}, {"@h1:x", "@h2:x", "@me:x", "@b:x"});
    // @h2:x is missing because its position is on $later: without an audience, a position counts
    // on the message itself but not on a later one.
    ASSERT_EQ(readers.size(), 3);
    EXPECT_EQ(readers[0].id, "@a:x");
    EXPECT_EQ(readers[0].name, "Alice");
    EXPECT_TRUE(readers[0].read);
    // The read receipt $s2 takes precedence over the received receipt $s1.
    EXPECT_EQ(readers[0].receiptID, "$s2");
    EXPECT_EQ(readers[1].id, "@b:x");
    // A received receipt is enough to be listed, but not to count as read.
    EXPECT_FALSE(readers[1].read);
    EXPECT_EQ(readers[2].id, "@h1:x");
    EXPECT_TRUE(readers[2].read);
    // A reader known from a read position has no receipt event to point to.
    EXPECT_FALSE(readers[2].receiptID);
}

// A reader's position is looked up in the message's thread ("main" for the main timeline) first, then
// among the unthreaded receipts; a position in another thread says nothing.
TEST(Readers, ReadPositionsByThread)
{
    ChatRoom room(roomID);
    room.ingest({NBTest::textMessage("$root", "@me:x", 100, "root"),
                 event(R"({"type": "m.room.message", "event_id": "$reply", "sender": "@me:x", "origin_server_ts": 200,
                     "content": {"msgtype": "m.text", "body": "reply",
                                 "m.relates_to": {"rel_type": "m.thread", "event_id": "$root"}}})"),
                 event(R"({"type": "m.receipt", "content": {
                     "$reply": {"m.read": {"@inThread:x": {"thread_id": "$root"}, "@unthreaded:x": {},
                                           "@mainOnly:x": {"thread_id": "main"}, "@threadFirst:x": {}}},
                     "$root": {"m.read": {"@main:x": {"thread_id": "main"}, "@threadFirst:x": {"thread_id": "$root"},
                                          "@elsewhere:x": {"thread_id": "$other"}}}}})")});
    // Everyone with a position is passed as a human, so a missing name is down to the thread
    // lookup.
    const QSet<QString> humans = {"@inThread:x", "@unthreaded:x", "@mainOnly:x", "@threadFirst:x", "@main:x",
                                  "@elsewhere:x"};
    const auto readIDs = [&](const char* id) {
        QStringList read;
        for (const MessageReader& reader : room.readers(only(room, QString::fromUtf8(id)), {}, humans))
            read.append(reader.id);
        return read;
    };
    // @threadFirst:x has an unthreaded position on $reply, but its position in the thread, on
    // $root, is found first and hides it. @mainOnly:x has a position in "main" only, which is not
    // the thread of the reply.
    EXPECT_EQ(readIDs("$reply"), QStringList({"@inThread:x", "@unthreaded:x"}));
    // $root itself belongs to the main timeline, so the position @threadFirst:x holds on it inside
    // the thread does not count.
    EXPECT_EQ(readIDs("$root"), QStringList({"@main:x"}));
}

TEST(Readers, NoReadersForUnresolvableMessages)
{
    ChatRoom room(roomID);
    room.ingest({NBTest::textMessage("$m", "@me:x", 100, "hello"), sessionReceipt("$s", "@a:x", "read", "$m"),
                 NBTest::textMessage("$n", "@me:x", 100, "hello"), sessionReceipt("$t", "@a:x", "read", "$n2")});
    ChatMessage missing = only(room, QStringLiteral("$m"));
    missing.edit().id = QStringLiteral("$unknown");
    EXPECT_TRUE(room.readers(missing).isEmpty());
    ChatMessage newestRedacted = only(room, QStringLiteral("$n"));
    // With $n2 as the latest id, the receipt of @a:x on $n2 counts for $n, although no event $n2
    // was ingested.
    newestRedacted.edit().latestID = QStringLiteral("$n2");
    // Checked before the redaction to show that the redaction is what empties the list.
    EXPECT_EQ(room.readers(newestRedacted).size(), 1);
    room.ingest({redaction("$r", "$n2")});
    EXPECT_TRUE(room.readers(newestRedacted).isEmpty());
}

TEST(Readers, SupplementAcceptances)
{
    ChatRoom single(roomID);
    // @a:x has a read receipt and two acceptances. The acceptance of the targeted run, $k, is the
    // one reported; $k2 names another run and does not qualify.
    single.ingest({steer(R"([{"agent_id": "@a:x", "run_id": "r"}])"), sessionReceipt("$s", "@a:x", "read", "$sup"),
                   ack("$k", "@a:x", "r", "accepted"), ack("$k2", "@a:x", "other", "accepted")});
    const QList<MessageReader> one = single.readers(only(single, QStringLiteral("$sup")), {"@a:x"});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].receiptID, "$k");
    EXPECT_TRUE(one[0].acceptedSupplement);

    ChatRoom two(roomID);
    two.ingest({steer(R"([{"agent_id": "@a:x", "run_id": "r"}, {"agent_id": "@b:x", "run_id": "s"}])"),
                ack("$ka", "@a:x", "r", "accepted"), ack("$kb", "@b:x", "s", "accepted")});
    const QList<MessageReader> both = two.readers(only(two, QStringLiteral("$sup")), {"@a:x", "@b:x"});
    ASSERT_EQ(both.size(), 2);
    for (const MessageReader& reader : both) {
        EXPECT_TRUE(reader.read);
        // With two targets an acceptance still proves reading, but the flag stays off; it is set
        // above, where the supplement has a single target.
        EXPECT_FALSE(reader.acceptedSupplement);
    }
}

namespace {

// @agent:x has a read receipt on $m itself, @human:x a position on the stored $later, and @stale:x
// a position on an event the room does not hold.
ChatRoom audienceRoom(const char* audience, const char* body = "hello", const char* mentions = nullptr)
{
    ChatRoom room(roomID);
    MatrixEvent message = NBTest::textMessage("$m", "@me:x", 100, QString::fromUtf8(body));
    message.edit().content.insert(QStringLiteral("dez.udizir.read_audience"), json(audience));
    // A null pointer leaves the key out altogether, which is a different case from an empty
    // object.
    if (mentions)
        message.edit().content.insert(QStringLiteral("m.mentions"), json(mentions));
    room.ingest({message, NBTest::textMessage("$later", "@me:x", 200, "later"),
                 sessionReceipt("$s", "@agent:x", "read", "$m"),
                 event(R"({"type": "m.receipt", "content": {"$later": {"m.read": {"@human:x": {}}},
                     "$unknown": {"m.read": {"@stale:x": {}}}}})")});
    room.members.insert(QStringLiteral("@human:x"), QStringLiteral("Member name"));
    return room;
}

// Mixes usable members with ones to be skipped: an entry that is no object, a second entry for
// @human:x, the sender @me:x and a malformed id. @idle:x is an agent without evidence, and
// @maybe:x has no kind.
const char* fullAudience = R"({"version": 1, "members": [
    {"user_id": "@human:x", "kind": "human"}, "junk",
    {"user_id": "@agent:x", "display_name": "Agent", "kind": "agent"},
    {"user_id": "@human:x", "display_name": "Twice"},
    {"user_id": "@idle:x", "kind": "agent"},
    {"user_id": "@stale:x", "kind": "human", "display_name": "Stale"},
    {"user_id": "@me:x", "kind": "human"},
    {"user_id": "@maybe:x"},
    {"user_id": "bad", "kind": "human"}]})";

struct Row {
    QString id;
    QString name;
    bool read;
};

QList<Row> rowsOf(const QList<MessageReader>& readers)
{
    QList<Row> rows;
    for (const MessageReader& reader : readers)
        rows.append({reader.id, reader.name, reader.read});
    return rows;
}

void expectRows(const QList<MessageReader>& readers, const QList<Row>& expected, const char* name)
{
    const QList<Row> rows = rowsOf(readers);
    // Ends this helper alone, not the calling test, and keeps the loop from indexing past a
    // shorter list.
    ASSERT_EQ(rows.size(), expected.size()) << name;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id) << name;
        EXPECT_EQ(rows[i].name, expected[i].name) << name;
        EXPECT_EQ(rows[i].read, expected[i].read) << name;
    }
}

} // namespace

TEST(Readers, AudienceDecidesWhoIsListed)
{
    const ChatRoom room = audienceRoom(fullAudience);
    const ChatMessage message = only(room, QStringLiteral("$m"));
    // Humans are listed even when unread, as @stale:x shows, whereas the agent @idle:x and the
    // kindless @maybe:x are left out until they have evidence or the last argument asks for them.
    expectRows(room.readers(message), {{"@human:x", "Member name", true}, {"@agent:x", "Agent", true},
                                       {"@stale:x", "Stale", false}},
               "default");
    expectRows(room.readers(message, {}, {}, true),
               {{"@human:x", "Member name", true}, {"@agent:x", "Agent", true}, {"@idle:x", "@idle:x", false},
                {"@stale:x", "Stale", false}, {"@maybe:x", "@maybe:x", false}},
               "unconfirmed");
    // The sets passed in override the kind in the audience. @human:x, now an agent, is not carried
    // by its read position and drops out, while @maybe:x, now a human, is listed as unread.
    expectRows(room.readers(message, {"@human:x"}, {"@maybe:x"}),
               {{"@agent:x", "Agent", true}, {"@stale:x", "Stale", false}, {"@maybe:x", "@maybe:x", false}},
               "agents and humans given");

    // The read position counts on a later stored message only while the message is unedited.
    ChatMessage edited = message;
    edited.edit().latestID = QStringLiteral("$edit");
    // The receipt of @agent:x is for $m and not for $edit, so the agent disappears, while the
    // humans stay as unread.
    expectRows(room.readers(edited), {{"@human:x", "Member name", false}, {"@stale:x", "Stale", false}}, "edited");

    // An unusable audience is not treated like a missing one: nobody is listed, although @agent:x
    // has a read receipt on $m.
    EXPECT_TRUE(audienceRoom(R"({"version": 2, "members": [{"user_id": "@agent:x"}]})")
                    .readers(message)
                    .isEmpty());
    EXPECT_TRUE(audienceRoom(R"({"version": 1})").readers(message).isEmpty());
}

TEST(Readers, AddressedUsers)
{
    const char* audience = R"({"version": 1, "members": [
        {"user_id": "@alice:x", "display_name": "Alice", "kind": "human"},
        {"user_id": "@bob:x", "kind": "human"},
        {"user_id": "@bob:y", "display_name": "Bobby", "kind": "human"},
        {"user_id": "@carol:x", "kind": "human"}]})";
    struct Case {
        const char* name;
        const char* body;
        const char* mentions;
        QStringList listed;
    };
    const QStringList everyone{"@alice:x", "@bob:x", "@bob:y", "@carol:x"};
    // Only mentions at the start of the body narrow the list, and each must match exactly one
    // member: "@bob" fits both @bob:x and @bob:y, so everyone stays. Once m.mentions is present
    // the body is not consulted, which is why "@alice hi" with empty user_ids gives everyone and
    // not just @alice:x.
    const Case cases[] = {
        {"two leading mentions", "@alice @carol please look", nullptr, {"@alice:x", "@carol:x"}},
        {"display name and full id", "@Bobby\n@carol:x look", nullptr, {"@bob:y", "@carol:x"}},
        {"ordinary first word", "please @alice", nullptr, everyone},
        {"mention with a comma", "@alice, look", nullptr, everyone},
        {"ambiguous mention", "@bob look", nullptr, everyone},
        {"@room", "@alice @room", nullptr, everyone},
        {"only mentions", "@alice", nullptr, {"@alice:x"}},
        {"m.mentions user ids", "@alice hi", R"({"user_ids": ["@carol:x", 5]})", {"@carol:x"}},
        {"m.mentions room", "@alice hi", R"({"room": true, "user_ids": ["@carol:x"]})", everyone},
        {"m.mentions empty", "@alice hi", R"({"user_ids": []})", everyone},
        {"m.mentions without ids", "@alice hi", R"({})", everyone},
    };
    for (const Case& c : cases) {
        const ChatRoom room = audienceRoom(audience, c.body, c.mentions);
        // All members are humans and so appear even when unread, which makes the list show the
        // narrowing alone. The receipts audienceRoom adds come from users outside this audience.
        QStringList listed;
        for (const MessageReader& reader : room.readers(only(room, QStringLiteral("$m"))))
            listed.append(reader.id);
        EXPECT_EQ(listed, c.listed) << c.name;
    }
}
