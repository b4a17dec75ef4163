// The read line of the user's messages: its text, colour and whether it opens the readers.
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/ReadStatusView/ReadLabel.h"
#include "tests/Nembra/Feed/FeedTestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using namespace FeedTest;
using NBCore::MatrixEvent;

namespace {

// Checks the line under the user's own message that says who has read it. Helpers build the
// message $m with an optional block of expected readers, receipts and acknowledgements that refer
// to it, and read positions for people. labelOf puts the events into a room, builds the feed from
// it and asks readLabel for the label of $m, which the tests compare by text, pending mark and
// button. Agents count through events and people through positions, so a case supplies whichever
// its readers need.
const QString helper = QStringLiteral("@helper:hs");
const QSet<QString> agents{agent, helper};
const QSet<QString> humans{QStringLiteral("@alice:hs"), QStringLiteral("@bob:hs"), QStringLiteral("@carol:hs"),
                           QStringLiteral("@dan:hs")};

// Gives one JSON object without a comma, so callers join several themselves. The display name is
// left empty.
QString member(const char* id, const char* kind)
{
    return QStringLiteral(R"({"user_id": "%1", "display_name": "", "kind": "%2"})").arg(id, kind);
}

// The user's message, with a read-audience block of these members when `members` is given.
MatrixEvent sent(const std::optional<QString>& members, const char* version = "1",
                 const QString& type = QStringLiteral("m.room.message"), const char* extra = "")
{
    // The version is inserted as bare JSON, so "2" becomes the number 2. Absent members leave the
    // whole block out, while an empty string gives a block with an empty list, and the two cases
    // lead to different labels.
    const QString audience = members ? QStringLiteral(R"(, "dez.udizir.read_audience": {"version": %1, "members": [%2]})")
                                           .arg(version, *members)
                                     : QString();
    // The extra text follows directly after the last field and so must begin with its own comma.
    // The text from qPrintable lasts only until this statement ends, so event has to read it
    // during the call.
    return event("$m", user, 100,
                 qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "hi"%1%2})").arg(audience, extra)), type);
}

MatrixEvent receipt(const QString& id, const QString& sender, const char* status)
{
    return event(id, sender, 101,
                 qPrintable(QStringLiteral(R"({"version": 1, "status": "%1", "m.relates_to":
                     {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}})")
                                .arg(status)),
                 "dez.udizir.session_receipt");
}

// A supplement to the agent's run r1, with the agent as its one reader.
MatrixEvent steer()
{
    // Uses the id $m like sent does, so that labelOf and ack find it without further arguments.
    return event("$m", user, 100,
                 qPrintable(QStringLiteral(R"({"version": 1, "action": "steer", "body": "补充",
                     "targets": [{"agent_id": "@agent:hs", "run_id": "r1"}],
                     "dez.udizir.read_audience": {"version": 1, "members": [%1]}})")
                                .arg(member("@agent:hs", "agent"))),
                 "dez.udizir.group_control");
}

// Matches steer by both the request id $m and the run r1. The reason matters for rejections, where
// run_ended gets its own text.
MatrixEvent ack(const char* status, const char* reason = "")
{
    return event("$a", agent, 102,
                 qPrintable(QStringLiteral(R"({"version": 1, "status": "%1", "run_id": "r1",
                     "request_event_id": "$m", "reason": "%2"})")
                                .arg(status, reason)),
                 "dez.udizir.group_control_ack");
}

// Puts every named reader at $m itself, so they count as having read that message.
ReadPositions readUpTo(std::initializer_list<const char*> readers)
{
    ReadPositions positions;
    for (const char* reader : readers)
        positions.merge(ReaderKey{QString::fromUtf8(reader), std::nullopt}, ReadPosition{QStringLiteral("$m"), 1});
    return positions;
}

ReadLabel labelOf(const QList<MatrixEvent>& events, const ReadPositions& positions, bool group)
{
    const NBCore::ChatRoom room = roomOf(events);
    const RoomFeed feed(room, agents);
    for (const NBCore::ChatMessage& message : feed.messages) {
        if (message.id() == u"$m")
            return readLabel(feed, room, message, positions, agents, humans, group);
    }
    // A missing message is reported without stopping, since the fatal assertions of GoogleTest
    // can't be used in a function that returns a value.
    ADD_FAILURE() << "no message $m";
    return {};
}

} // namespace

TEST(ReadLabel, TextColourAndButton)
{
    const QString three = member("@alice:hs", "human") + u',' + member("@bob:hs", "human") + u',' +
                          member("@carol:hs", "human");
    const QString four = three + u',' + member("@dan:hs", "human");
    const QString oneAgent = member("@agent:hs", "agent");
    // Outside a group, several readers show a fraction, so one position among three people gives
    // 1/3, while a single agent shows a word for its state. In a group only the number of readers
    // who have read appears, so two of four gives 2. A block of another version, without members
    // or of the wrong type still leaves the button on outside a group, but an empty list in a
    // group turns it off.
    struct Case {
        const char* name;
        QList<MatrixEvent> events;
        ReadPositions positions;
        bool group;
        const char* text;
        bool pending;
        bool interactive;
    } cases[] = {
        {"no block", {sent(std::nullopt)}, {}, false, "已发送", false, false},
        {"agent without receipt", {sent(oneAgent)}, {}, false, "已发送", false, true},
        {"agent received", {sent(oneAgent), receipt("$r", agent, "received")}, {}, false, "未读", false, true},
        {"agent read", {sent(oneAgent), receipt("$r", agent, "read")}, {}, false, "已读", false, true},
        {"one of three", {sent(three)}, readUpTo({"@alice:hs"}), false, "已读 1/3", false, true},
        {"other version", {sent(three, "2")}, readUpTo({"@alice:hs"}), false, "已发送", false, true},
        {"empty members", {sent(QString())}, {}, false, "已发送", false, true},
        {"block that is no object", {sent(std::nullopt, "1", QStringLiteral("m.room.message"),
                                          R"(, "dez.udizir.read_audience": 7)")},
         {}, false, "已发送", false, true},
        {"group two of four", {sent(four)}, readUpTo({"@alice:hs", "@carol:hs"}), true, "已读 2", false, true},
        {"group none read", {sent(four)}, {}, true, "已读 0", false, true},
        {"group unconfirmed agent", {sent(oneAgent)}, {}, true, "已读 0", false, true},
        {"group without readers", {sent(QString())}, {}, true, "已发送", false, false},
        {"group without block", {sent(std::nullopt)}, {}, true, "已发送", false, false},
        {"supplement waiting", {steer()}, {}, false, "补充待确认", false, true},
        {"supplement accepted", {steer(), ack("accepted")}, {}, false, "补充已接受", false, true},
        {"supplement rejected", {steer(), ack("rejected", "busy")}, {}, false, "补充未被接受", true, true},
        {"supplement ended", {steer(), ack("rejected", "run_ended")}, {}, false, "运行已结束，补充未被接受", true, true},
        {"group counts a rejected supplement", {steer(), ack("rejected", "busy")}, {}, true, "已读 0", true, true},
        {"group counts an accepted supplement", {steer(), ack("accepted")}, {}, true, "已读 1", false, true},
    };
    for (const Case& c : cases) {
        // For a supplement, the acknowledgement takes the place of a receipt: accepted counts the
        // agent as a reader, so a group shows 1. A rejection counts 0 and sets pending in both
        // kinds of conversation.
        const ReadLabel label = labelOf(c.events, c.positions, c.group);
        EXPECT_EQ(label.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(label.pending, c.pending) << c.name;
        EXPECT_EQ(label.interactive, c.interactive) << c.name;
    }
}

TEST(ReadLabel, ReadersWhoHaveReadComeFirstAndTheListScrollsBeyondEight)
{
    const QString three = member("@alice:hs", "human") + u',' + member("@bob:hs", "human") + u',' +
                          member("@carol:hs", "human");
    // Carol is last in the block but the only one who has read, so she must move to the front
    // while alice and bob keep their order.
    const ReadLabel label = labelOf({sent(three)}, readUpTo({"@carol:hs"}), false);
    QStringList order;
    for (const MessageReader& reader : readFirst(label.readers))
        order.append(reader.id + (reader.read ? u'+' : u'-'));
    EXPECT_EQ(order, QStringList({"@carol:hs+", "@alice:hs-", "@bob:hs-"}));
    // Each reader takes 32, so three give 96 and eight give 256. Twelve would give 384 but stay at
    // 256, where scrolling takes over.
    for (const auto& [readers, height] : {std::pair{0, 0}, std::pair{3, 96}, std::pair{8, 256}, std::pair{12, 256}})
        EXPECT_EQ(readersListHeight(readers), height) << readers;
}
