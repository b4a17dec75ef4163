/*
 * Pins down how a Matrix event is read from JSON, written back, shared between copies and judged
 * by the client. The first tests take JSON text through decoding, encoding and a second decoding,
 * and check which fields may be absent. Copies share one set of fields until edit() is called, and
 * later tests use the same call to vary a valid event. The rest cover decisions made from an
 * event's fields: what it replaces, whether it confirms something the client sent, and what quote
 * a reminder produces. The confirmation cases build on the group transaction ids checked just
 * before them.
 */
#include "NBCore/APIClient/GroupTransactionID.h"
#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::event;
using NBTest::json;

// Absence and a wrong type are treated differently: type and content must be there with the right
// type, an optional field may be null or left out, but an optional field of the wrong type, such
// as a sender of 5, fails the whole event. Unknown keys such as extra are passed over.
TEST(MatrixEvent, DecodesStrictly)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"type": "m.room.message", "content": {}})", true},
        {R"({"type": "m.room.message", "content": {}, "state_key": null, "sender": null, "extra": 1})", true},
        {R"({"content": {}})", false},
        {R"({"type": "m.room.message"})", false},
        {R"({"type": "m.room.message", "content": null})", false},
        {R"({"type": "m.room.message", "content": []})", false},
        {R"({"type": 1, "content": {}})", false},
        {R"({"type": "m.room.message", "content": {}, "sender": 5})", false},
        {R"({"type": "m.room.message", "content": {}, "origin_server_ts": "5"})", false},
        {R"({"type": "m.room.message", "content": {}, "unsigned": "x"})", false},
    };
    for (const Case& c : cases) {
        if (c.decodes)
            EXPECT_NO_THROW(Decoding::decode<MatrixEvent>(json(c.text))) << c.text;
        else
            EXPECT_THROW(Decoding::decode<MatrixEvent>(json(c.text)), DecodeError) << c.text;
    }

    // An empty state key is still a state key, so the optional must be engaged and hold an empty
    // string; reading it as absent would turn a state event into an ordinary one.
    const MatrixEvent empty = event(R"({"type": "m.room.topic", "content": {}, "state_key": ""})");
    ASSERT_TRUE(empty.state_key());
    EXPECT_TRUE(empty.state_key()->isEmpty());
    EXPECT_EQ(empty.timestamp(), 0);
    EXPECT_FALSE(event(R"({"type": "t", "content": {}, "state_key": null})").state_key());

    // The transaction id is kept as the JSON value it arrived as, so the number 7 decodes without
    // an error and stays a number. A null redacted_because reads as no redaction.
    const MatrixEvent withUnsigned =
        event(R"({"type": "t", "content": {}, "unsigned": {"transaction_id": 7, "redacted_because": null}})");
    ASSERT_TRUE(withUnsigned.unsigned_());
    EXPECT_EQ(withUnsigned.unsigned_()->transaction_id, JSONValue(7));
    EXPECT_FALSE(withUnsigned.unsigned_()->redacted_because);

    // Unsigned data without a field the client reads is still present, and differs from none at all.
    const MatrixEvent bare = event(R"({"type": "t", "content": {}, "unsigned": {"age": 5}})");
    ASSERT_TRUE(bare.unsigned_());
    EXPECT_FALSE(bare.unsigned_()->transaction_id);
    EXPECT_FALSE(bare.unsigned_()->redacted_because);
    EXPECT_FALSE(event(R"({"type": "t", "content": {}})").unsigned_());
    EXPECT_FALSE(event(R"({"type": "t", "content": {}, "unsigned": null})").unsigned_());
    // Equality looks at the fields that are read, so {"age": 5} equals {}, yet it differs from an
    // event that has no unsigned data.
    EXPECT_TRUE(bare.unsigned_() == event(R"({"type": "t", "content": {}, "unsigned": {}})").unsigned_());
    EXPECT_FALSE(bare.unsigned_() == event(R"({"type": "t", "content": {}})").unsigned_());
    EXPECT_FALSE(bare.unsigned_() == withUnsigned.unsigned_());
    EXPECT_TRUE(withUnsigned.unsigned_()
                == event(R"({"type": "t", "content": {}, "unsigned": {"transaction_id": 7}})").unsigned_());
}

TEST(MatrixEvent, EncodesPresentFieldsOnlyAndReadsBack)
{
    const char* text = R"({"type": "m.room.message", "content": {"body": "hi", "n": 2.5}, "event_id": "$e",
        "sender": "@a:x", "origin_server_ts": 1700000000123, "redacts": "$r", "room_id": "!r",
        "unsigned": {"transaction_id": "t1"}})";
    const MatrixEvent decoded = event(text);
    const JSONObject encoded = decoded.toJSON();
    EXPECT_EQ(JSONValue(encoded), json(text));
    // The comma is part of the check: it shows that the number ends after its last digit, with no
    // fraction or exponent. It relies on another member following the timestamp in the output.
    EXPECT_EQ(JSONValue(encoded).serialize().contains("1700000000123,"), true);
    EXPECT_FALSE(encoded.contains(u"state_key"));

    const MatrixEvent again = MatrixEvent::fromJSON(encoded);
    EXPECT_EQ(again.event_id(), decoded.event_id());
    EXPECT_EQ(again.origin_server_ts(), decoded.origin_server_ts());
    EXPECT_EQ(again.content(), decoded.content());
    EXPECT_EQ(again.unsigned_()->transaction_id, decoded.unsigned_()->transaction_id);
    EXPECT_FALSE(again.unsigned_()->redacted_because);
}

TEST(MatrixEvent, CopiesShareOneEventUntilOneIsChanged)
{
    const MatrixEvent original = event(R"({"type": "m.room.message", "event_id": "$a", "content": {"body": "a"}})");
    MatrixEvent copy = original;
    EXPECT_TRUE(copy.isSharedWith(original));
    // Equal addresses show that the content itself is shared, not merely equal.
    EXPECT_EQ(&copy.content(), &original.content());

    // edit() must separate the copy before handing out its fields, or this insert would change the
    // original too.
    copy.edit().content.insert(QStringLiteral("body"), QStringLiteral("b"));
    EXPECT_FALSE(copy.isSharedWith(original));
    EXPECT_EQ(original.content().string(u"body"), u"a");
    EXPECT_EQ(copy.content().string(u"body"), u"b");
    EXPECT_EQ(copy.event_id(), QStringLiteral("$a"));

    // An event that is the only holder of its fields changes them in place.
    const JSONObject* fields = &copy.content();
    // The first edit already ended the sharing, so the content must stay at the address taken
    // above; another separation here would move it.
    copy.edit().event_id = QStringLiteral("$b");
    EXPECT_EQ(&copy.content(), fields);

    // Every empty event is the same one; changing one leaves the others empty.
    MatrixEvent changed;
    EXPECT_TRUE(changed.isSharedWith(MatrixEvent()));
    changed.edit().type = QStringLiteral("m.room.message");
    EXPECT_FALSE(changed.isSharedWith(MatrixEvent()));
    EXPECT_TRUE(MatrixEvent().type().isEmpty());
    EXPECT_FALSE(MatrixEvent().event_id());
}

// A replaced event is named by a relation object with rel_type m.replace and a text event_id. The
// other rows each break one of these conditions and must give no id instead of an error.
TEST(MatrixEvent, ReplacementID)
{
    struct Case {
        const char* relation;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {R"({"rel_type": "m.replace", "event_id": "$orig"})", QStringLiteral("$orig")},
        {R"({"rel_type": "m.thread", "event_id": "$orig"})", std::nullopt},
        {R"({"rel_type": "m.replace", "event_id": 5})", std::nullopt},
        {R"({"event_id": "$orig"})", std::nullopt},
        {R"("m.replace")", std::nullopt},
    };
    for (const Case& c : cases) {
        MatrixEvent e = event(R"({"type": "m.room.message", "content": {}})");
        e.edit().content.insert(QStringLiteral("m.relates_to"), json(c.relation));
        EXPECT_EQ(e.replacementID(), c.expected) << c.relation;
    }
}

TEST(GroupTransactionID, DerivesFromBaseOrExplicitID)
{
    // Without an explicit id the base is lower-cased and loses its dashes: AB-CD becomes abcd
    // behind the prefix. An explicit id such as X-Y is appended untouched.
    EXPECT_EQ(groupTransactionID(QStringLiteral("AB-CD")), QStringLiteral("nembra_group_abcd"));
    EXPECT_EQ(groupTransactionID(QStringLiteral("3F2A-01")), QStringLiteral("nembra_group_3f2a01"));
    EXPECT_EQ(groupTransactionID(QStringLiteral("AB-CD"), QStringLiteral("X-Y")), QStringLiteral("nembra_group_X-Y"));
    // A null string still counts as an explicit id, so the result is the bare prefix and not
    // nembra_group_abcd.
    EXPECT_EQ(groupTransactionID(QStringLiteral("AB-CD"), QString()), QStringLiteral("nembra_group_"));
}

// An event confirms a send when it comes from the user, has a server id (not one beginning with
// ~), has no state key, names the expected room or none, and carries the expected transaction id
// as non-empty text. Most refused rows change one of these. The numeric row shows that 17 is not
// converted to "17".
TEST(MatrixEvent, ConfirmsSend)
{
    const char* message = R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@me:x",
        "unsigned": {"transaction_id": "Tx-1"}})";
    // The id here is what groupTransactionID makes of AB12-CD, which is why the accepted row
    // passes AB12-CD and not the id itself.
    const char* group = R"({"type": "dez.udizir.group_control", "content": {}, "event_id": "$1", "sender": "@me:x",
        "unsigned": {"transaction_id": "nembra_group_ab12cd"}})";
    struct Case {
        const char* name;
        const char* event;
        QString transaction;
        // Asks for a group send, for which the transaction is derived before it is compared.
        // Passing nembra_group_ab12cd with this set therefore fails, as it would gain the prefix a
        // second time.
        bool group;
        bool expected;
    };
    const Case cases[] = {
        {"own message", message, "Tx-1", false, true},
        {"own message, room named", R"({"type": "m.room.message", "content": {}, "event_id": "$1",
            "sender": "@me:x", "room_id": "!room", "unsigned": {"transaction_id": "Tx-1"}})", "Tx-1", false, true},
        {"another transaction", message, "Tx-2", false, false},
        {"empty transaction", R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@me:x",
            "unsigned": {"transaction_id": ""}})", "", false, false},
        {"group expected, message sent", message, "Tx-1", true, false},
        {"another room", R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@me:x",
            "room_id": "!other", "unsigned": {"transaction_id": "Tx-1"}})", "Tx-1", false, false},
        {"state event", R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@me:x",
            "state_key": "", "unsigned": {"transaction_id": "Tx-1"}})", "Tx-1", false, false},
        {"local id", R"({"type": "m.room.message", "content": {}, "event_id": "~1", "sender": "@me:x",
            "unsigned": {"transaction_id": "Tx-1"}})", "Tx-1", false, false},
        {"another sender", R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@you:x",
            "unsigned": {"transaction_id": "Tx-1"}})", "Tx-1", false, false},
        {"numeric transaction", R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@me:x",
            "unsigned": {"transaction_id": 17}})", "17", false, false},
        {"no unsigned", R"({"type": "m.room.message", "content": {}, "event_id": "$1", "sender": "@me:x"})", "Tx-1",
         false, false},
        {"group transaction", group, "AB12-CD", true, true},
        {"group transaction, flag off", group, "AB12-CD", false, false},
        {"group transaction taken literally", group, "nembra_group_ab12cd", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(event(c.event).confirmsSend(c.transaction, QStringLiteral("!room"), QStringLiteral("@me:x"), c.group),
                  c.expected)
            << c.name;
}

namespace {

// Builds a reminder that passes each check, so a test can spoil one property at a time. The body
// is inserted as a string after decoding, which lets callers use line breaks, surrogates and
// thousands of characters without JSON escaping.
MatrixEvent reminder(const QString& body)
{
    MatrixEvent e = event(R"({"type": "m.room.message", "event_id": "$r", "sender": "@assistant:x",
        "content": {"msgtype": "m.text", "dir.iruzud.assistant_reminder": {"recipient": "@me:x", "requestId": "q1"}}})");
    e.edit().content.insert(QStringLiteral("body"), body);
    return e;
}

} // namespace

TEST(MatrixEvent, ReminderPrefixRecognisesOnlyReminders)
{
    const QString room = QStringLiteral("!room");
    const QString me = QStringLiteral("@me:x");
    EXPECT_EQ(reminder(QStringLiteral("Stand-up")).reminderPrefix(room, me),
              QStringLiteral("> <@assistant:x> Stand-up\n\n"));

    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so a case cannot use
        // room or me and has to spell its values out.
        void (*change)(MatrixEvent&);
    };
    const Case refused[] = {
        {"edit", [](MatrixEvent& e) {
             e.edit().content.insert("m.relates_to", JSONObject{{"rel_type", "m.replace"}, {"event_id", "$o"}});
         }},
        {"redacted", [](MatrixEvent& e) { e.edit().unsigned_ = MatrixEvent::Unsigned{std::nullopt, JSONObject()}; }},
        {"notice", [](MatrixEvent& e) { e.edit().content.insert("msgtype", "m.notice"); }},
        {"empty request id", [](MatrixEvent& e) {
             // The insert replaces the whole reminder object, so the valid recipient is repeated;
             // without it the case could be refused for the wrong reason.
             e.edit().content.insert("dir.iruzud.assistant_reminder", JSONObject{{"recipient", "@me:x"}, {"requestId", ""}});
         }},
        {"another recipient", [](MatrixEvent& e) {
             e.edit().content.insert("dir.iruzud.assistant_reminder", JSONObject{{"recipient", "@you:x"}, {"requestId", "q"}});
         }},
        {"sender is recipient", [](MatrixEvent& e) { e.edit().sender = QStringLiteral("@me:x"); }},
        {"sender with angle bracket", [](MatrixEvent& e) { e.edit().sender = QStringLiteral("@a>b:x"); }},
        {"sender with space", [](MatrixEvent& e) { e.edit().sender = QStringLiteral("@a b:x"); }},
        {"bare @", [](MatrixEvent& e) { e.edit().sender = QStringLiteral("@"); }},
        {"state event", [](MatrixEvent& e) { e.edit().state_key = QString(); }},
        {"another room", [](MatrixEvent& e) { e.edit().room_id = QStringLiteral("!other"); }},
        {"body not text", [](MatrixEvent& e) { e.edit().content.insert("body", 3); }},
    };
    for (const Case& c : refused) {
        // Each case starts from a fresh reminder, so one change cannot hide the effect of the
        // next.
        MatrixEvent e = reminder(QStringLiteral("x"));
        c.change(e);
        // The result is an optional, so a refusal is no value at all, unlike the prefix with an
        // empty quote that an empty body gives.
        EXPECT_FALSE(e.reminderPrefix(room, me)) << c.name;
    }
}

TEST(MatrixEvent, ReminderPrefixQuotesAndCuts)
{
    const QString room = QStringLiteral("!room");
    const QString me = QStringLiteral("@me:x");
    const QString head = QStringLiteral("> <@assistant:x> ");

    EXPECT_EQ(reminder(QString()).reminderPrefix(room, me), head + QStringLiteral("\n\n"));
    // A CR LF pair counts as one break, and a lone CR or LF as one each. Each new line gets its
    // own "> ", or the text after the break would fall out of the quote.
    EXPECT_EQ(reminder(QStringLiteral("a\r\nb\rc\nd")).reminderPrefix(room, me),
              head + QStringLiteral("a\n> b\n> c\n> d\n\n"));

    const QString emoji = QString::fromUtf8("😀"); // one surrogate pair
    // The body is cut at 12000 UTF-16 units, not counting the head. Here the pair takes units
    // 12000 and 12001, so a plain cut would leave half a character; the whole pair goes and 11999
    // units remain.
    const QString cutInPair = QString(11999, QLatin1Char('x')) + emoji + QStringLiteral("tail");
    EXPECT_EQ(reminder(cutInPair).reminderPrefix(room, me), head + QString(11999, QLatin1Char('x')) + QStringLiteral("\n\n"));
    // One x fewer and the pair ends exactly at unit 12000, so it is kept.
    const QString pairBeforeCut = QString(11998, QLatin1Char('x')) + emoji + QStringLiteral("tail");
    EXPECT_EQ(reminder(pairBeforeCut).reminderPrefix(room, me),
              head + QString(11998, QLatin1Char('x')) + emoji + QStringLiteral("\n\n"));
    const QString exact = QString(12000, QLatin1Char('y'));
    EXPECT_EQ(reminder(exact + QStringLiteral("z")).reminderPrefix(room, me), head + exact + QStringLiteral("\n\n"));
}
