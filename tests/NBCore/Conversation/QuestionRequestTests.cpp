/*
 * Checks how confirmation blocks in an agent's message become question cards, who may answer them,
 * and which status and reply result. The helpers wrap raw block text in a run, turn it into a
 * message from the agent and parse it, so a test need only spell out the block. Status tests go
 * further and pass a list of messages, in which answers and receipts are matched to the card by
 * "$q" or "c1".
 */
#include "NBCore/Conversation/QuestionRequest.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;
using NBTest::message;

namespace {

// Becomes the first part of a card id, followed by the sender and the confirmation id.
const QString room = QStringLiteral("!room:srv");
const QString agent = QStringLiteral("@agent:srv");
const QString user = QStringLiteral("@user:srv");

// Takes the blocks as comma-separated JSON text without the surrounding brackets, so several
// blocks can be passed in one string.
QString withBlocks(const QString& blocks)
{
    return QStringLiteral(R"({"msgtype":"m.text","body":"question","dir.iruzud.run":{"version":"1","run_id":"r","blocks":[%1]}})")
        .arg(blocks);
}

// The default time of 1000 is the base for the deadlines expected below.
QList<QuestionRequest> parse(const QString& blocks, double timestamp = 1000, const QString& sender = agent)
{
    return QuestionRequest::parse(message("$q", sender, timestamp, withBlocks(blocks).toUtf8().constData()), room);
}

// A later block with the same confirmation id "c1", carrying a status and no question. The sender
// is a parameter because a receipt counts only from the agent that asked.
ChatMessage receipt(const char* id, const QString& sender, const char* status)
{
    return message(id, sender, 5000,
                   withBlocks(QStringLiteral(R"({"type":"confirmation","confirmation_id":"c1","status":"%1"})").arg(status))
                       .toUtf8()
                       .constData());
}

// The first question allows several choices and recommends two of them. The second has no options,
// so it can be answered only with text.
const char* twoQuestions = R"({"type":"confirmation","confirmation_id":"c1","questions":[
    {"id":"colors","question":"Which colours?","multi_select":true,"options":[
        {"id":"r","label":"红"},{"id":"g","label":"绿","recommended":true},{"id":"b","label":"蓝","recommended":true}]},
    {"id":"note","question":"Anything else?"}]})";

} // namespace

TEST(QuestionRequest, ParsesCards)
{
    // The text block takes position 0, which is why the card is expected at blockIndex 1.
    const QList<QuestionRequest> cards = parse(QStringLiteral(R"({"type":"text","text":"hi"},%1)").arg(twoQuestions));
    ASSERT_EQ(cards.size(), 1);
    const QuestionRequest& card = cards.first();
    EXPECT_EQ(card.id(), u"!room:srv/@agent:srv/c1");
    EXPECT_EQ(card.blockIndex, 1);
    // Without expires_at the deadline is the message time plus 1,800,000 ms, or 30 minutes: 1000 +
    // 1800000 = 1801000. expiresAt itself stays empty.
    EXPECT_EQ(card.responseDeadline, 1000 + 1800000);
    EXPECT_EQ(card.expiresAt, std::nullopt);
    EXPECT_EQ(card.eventID, u"$q");
    ASSERT_EQ(card.questions.size(), 2);
    EXPECT_TRUE(card.questions[0].multiSelect);
    EXPECT_EQ(card.questions[0].options.size(), 3);
    EXPECT_TRUE(card.questions[1].options.isEmpty());
    // Both "g" and "b" are recommended, but only the first of them is preselected, even though the
    // question allows several choices.
    const QHash<QString, QSet<QString>> initial{{"colors", {"g"}}};
    EXPECT_EQ(card.initialChoices, initial);

    // The block itself as the only question.
    const QList<QuestionRequest> single = parse(
        R"({"type":"confirmation","confirmation_id":"c2","id":"pick","question":"Go?","options":[{"id":"y","label":"Yes","description":"go on"},{"id":"n"}],"expires_at":9000,"requested_of":"@boss:srv"})");
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].questions[0].id, u"pick");
    // Option "n" has no label and is dropped, while the card itself survives.
    const QList<HumanQuestion::Option> options{{"y", "Yes", QStringLiteral("go on"), false}};
    EXPECT_EQ(single[0].questions[0].options, options);
    EXPECT_EQ(single[0].expiresAt, 9000);
    // A valid expires_at replaces the 30 minute default, so both fields hold 9000.
    EXPECT_EQ(single[0].responseDeadline, 9000);
    EXPECT_EQ(single[0].requestedOf, u"@boss:srv");
    // A question without an id takes its position as id, here "0".
    EXPECT_EQ(parse(R"({"type":"confirmation","confirmation_id":"c2","question":"Go?"})")[0].questions[0].id, u"0");
}

TEST(QuestionRequest, RejectsMalformedBlocks)
{
    struct Case {
        const char* block;
        bool accepted;
    };
    // Questions without ids get "0", "1" and so on, so two of them are fine, while an explicit "0"
    // in second place collides with the first and refuses the card. Duplicate option ids also
    // refuse it, but an option without a label is merely dropped. A status may be absent or
    // "pending"; null is not treated as absent.
    const Case cases[] = {
        {R"({"type":"confirmation","confirmation_id":"c","questions":[]})", false},
        {R"({"type":"confirmation","confirmation_id":"c","questions":[{"id":"a"}]})", false},
        {R"({"type":"confirmation","confirmation_id":"c","questions":[{"question":"A"},{"question":"B"}]})", true},
        {R"({"type":"confirmation","confirmation_id":"c","questions":[{"question":"A"},{"id":"0","question":"B"}]})", false},
        {R"({"type":"confirmation","confirmation_id":"c","questions":[{"question":"A","options":[{"id":"x","label":"X"},{"id":"x","label":"Y"}]}]})",
         false},
        {R"({"type":"confirmation","confirmation_id":"c","questions":[{"question":"A","options":[{"id":"x"},{"id":"y","label":"Y"}]}]})",
         true},
        {R"({"type":"confirmation","confirmation_id":"c","questions":["A"]})", false},
        {R"({"type":"confirmation","confirmation_id":"c","status":"answered","question":"A"})", false},
        {R"({"type":"confirmation","confirmation_id":"c","status":null,"question":"A"})", false},
        {R"({"type":"confirmation","confirmation_id":"c","status":"pending","question":"A"})", true},
        {R"({"type":"confirmation","confirmation_id":"","question":"A"})", false},
        {R"({"type":"card","confirmation_id":"c","question":"A"})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.block).size(), c.accepted ? 1 : 0) << c.block;

    // A bad block next to a good one leaves the good card with its own position.
    const QList<QuestionRequest> cards = parse(
        R"({"type":"confirmation","confirmation_id":"a","questions":[]},{"type":"confirmation","confirmation_id":"b","question":"B"})");
    ASSERT_EQ(cards.size(), 1);
    // The position counts the blocks of the message, including refused ones, so the good card
    // keeps index 1.
    EXPECT_EQ(cards[0].blockIndex, 1);
    EXPECT_EQ(cards[0].requestID, u"b");
}

TEST(QuestionRequest, DeadlinesAndInitialChoices)
{
    // Zero, a negative number and a number written as a string all count as no expiry, and the
    // card is kept.
    for (const char* expires : {"0", "-5", "\"9000\""}) {
        const QList<QuestionRequest> cards = parse(
            QStringLiteral(R"({"type":"confirmation","confirmation_id":"c","question":"A","expires_at":%1})").arg(expires), 2000);
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0].expiresAt, std::nullopt);
        EXPECT_EQ(cards[0].responseDeadline, 2000 + 1800000);
        // The time is far beyond the deadline of 1802000, yet the card is not expired: only
        // expiresAt decides that, not the default deadline.
        EXPECT_FALSE(cards[0].expired(1e15));
    }
    const QuestionRequest timed = parse(R"({"type":"confirmation","confirmation_id":"c","question":"A","expires_at":9000})")[0];
    EXPECT_FALSE(timed.expired(8999));
    // The limit is inclusive, so the card is already expired at exactly 9000.
    EXPECT_TRUE(timed.expired(9000));
    const QuestionRequest admin = parse(
        R"({"type":"confirmation","confirmation_id":"c","tool_name":"select_team_admin","question":"Who?","options":[{"id":"a","label":"A","recommended":true}]})")[0];
    // For the select_team_admin tool a recommended option is not preselected, so the person has to
    // choose.
    EXPECT_TRUE(admin.initialChoices.isEmpty());
}

// An empty requested_of leaves the card open to others, but not to an empty user id or the asking
// agent. With a name set, another user gets through only when the second argument is true.
TEST(QuestionRequest, WhoMayAnswer)
{
    const QuestionRequest open = parse(R"({"type":"confirmation","confirmation_id":"c","question":"A","requested_of":""})")[0];
    const QuestionRequest asked = parse(R"({"type":"confirmation","confirmation_id":"c","question":"A","requested_of":"@boss:srv"})")[0];
    EXPECT_FALSE(open.canAnswer("", true));
    EXPECT_FALSE(open.canAnswer(agent, true));
    EXPECT_TRUE(open.canAnswer(user, false));
    EXPECT_FALSE(asked.canAnswer(user, false));
    EXPECT_TRUE(asked.canAnswer(user, true));
    EXPECT_TRUE(asked.canAnswer("@boss:srv", false));
}

TEST(QuestionRequest, StatusOrder)
{
    const ChatMessage asking = message("$q", agent, 1000, withBlocks(twoQuestions).toUtf8().constData());
    const QuestionRequest card = QuestionRequest::parse(asking, room)[0];
    // Builds the user's reply to "$q" around the given answer object, so each check below varies
    // only that object.
    const auto answer = [](const char* inner) {
        return message("$a", user, 2000,
                       QStringLiteral(R"({"body":"x","m.relates_to":{"m.in_reply_to":{"event_id":"$q"}},"dez.udizir.answer":%1})")
                           .arg(inner)
                           .toUtf8()
                           .constData());
    };
    EXPECT_EQ(card.status({asking}, user, false, 0), DecisionStatus::Pending);
    // The third argument alone turns the status to Submitted, with no answer among the messages.
    EXPECT_EQ(card.status({asking}, user, true, 0), DecisionStatus::Submitted);
    // An answer without a kind counts, and so does kind "ask_user" without answer text. Kind
    // "tool_approval" does not, even with a matching confirmation id, and leaves the card pending.
    EXPECT_EQ(card.status({asking, answer(R"({"confirmation_id":"c1","answer":"x"})")}, user, false, 0),
              DecisionStatus::Submitted);
    EXPECT_EQ(card.status({asking, answer(R"({"kind":"ask_user","confirmation_id":"c1"})")}, user, false, 0),
              DecisionStatus::Submitted);
    EXPECT_EQ(card.status({asking, answer(R"({"kind":"tool_approval","confirmation_id":"c1","answer":"approved"})")}, user,
                          false, 0),
              DecisionStatus::Pending);
    // Another agent's receipt is no report; the asking agent's is, and wins over the answer.
    EXPECT_FALSE(card.resolved({asking, receipt("$r", "@other:srv", "answered")}));
    EXPECT_TRUE(card.resolved({asking, receipt("$r", agent, "answered")}));
    // A receipt that still says "pending" settles nothing.
    EXPECT_FALSE(card.resolved({asking, receipt("$r", agent, "pending")}));
    // The agent's receipt outranks the submitted flag, which is true here.
    EXPECT_EQ(card.status({asking, receipt("$r", agent, "cancelled")}, user, true, 0), DecisionStatus::Cancelled);
    // Both receipts carry the time 5000; the answered one, listed last, gives the result.
    EXPECT_EQ(card.status({asking, receipt("$r", agent, "expired"), receipt("$s", agent, "answered")}, user, false, 0),
              DecisionStatus::Answered);
}

TEST(QuestionRequest, Responses)
{
    const QuestionRequest card = parse(twoQuestions)[0];
    // The input holds what a form might leave behind: choices in no order, a question the card
    // lacks, text with spaces around it and a blank text. The unknown question is ignored and the
    // texts are trimmed.
    const std::optional<QuestionRequest::Response> response =
        card.response({{"colors", {"b", "r"}}, {"unknown", {"zz"}}}, {{"note", "  加急处理 \n"}, {"colors", " "}}, user);
    ASSERT_TRUE(response);
    // Each question gives one line below the heading. Labels follow the order of the card's
    // options, r before b, not that of the chosen set.
    EXPECT_EQ(response->body, QStringLiteral("【干预答复】\n红；蓝\n加急处理"));
    EXPECT_EQ(response->content, jsonObject(R"({
        "dez.udizir.answer": {"kind":"ask_user","confirmation_id":"c1","agent_id":"@agent:srv","actor":"@user:srv",
            "answer":"【干预答复】\n红；蓝\n加急处理",
            "responses":[{"id":"colors","selected":["r","b"],"custom":""},{"id":"note","selected":[],"custom":"加急处理"}]},
        "m.relates_to": {"m.in_reply_to": {"event_id": "$q"}}})"));

    // Incomplete or invalid answers.
    EXPECT_FALSE(card.response({{"colors", {"r"}}}, {{"note", " \n "}}, user));
    // "x" is not an option of the question, so the whole response is refused although the note is
    // filled in.
    EXPECT_FALSE(card.response({{"colors", {"x"}}}, {{"note", "ok"}}, user));
    const QuestionRequest single = parse(
        R"({"type":"confirmation","confirmation_id":"c","question":"A","expires_at":5000,"options":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})")[0];
    // The question does not allow several choices, so two selections are refused.
    EXPECT_FALSE(single.response({{"0", {"a", "b"}}}, {}, user, 0));
    // A choice and a text can be combined, joined in the body by the same separator as labels.
    EXPECT_EQ(single.response({{"0", {"a"}}}, {{"0", "why"}}, user, 0)->body, QStringLiteral("【干预答复】\nA；why"));
    // The last argument is the current time. At 5000 the card has expired, so an otherwise valid
    // answer gives no response.
    EXPECT_FALSE(single.response({{"0", {"a"}}}, {}, user, 5000));
}
