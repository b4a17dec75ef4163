// Display events, bubble grouping, notices, event lookup and read state of a built feed.
#include "FeedTestSupport.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/Feed/ToolActivity.h"

#include <gtest/gtest.h>

using namespace Nembra;
using namespace FeedTest;
using NBCore::ChatMessage;
using NBCore::ChatRoom;
using NBCore::MatrixEvent;

namespace {

// Only "@agent:hs" counts as an agent in the feeds built with this set; the test of readers passes
// a set of its own.
const QSet<QString> agents{agent};

// Makes a bubble by hand, without a feed, for checks that depend on the message alone. The
// message's body comes from the content's "body" and is also used as the bubble's text; a content
// without one gives an empty text.
ChatBubble bubble(const QString& id, double time, const char* content, const QString& sender = agent)
{
    const NBCore::JSONObject object = NBTest::jsonObject(content);
    const ChatMessage message({.id = id, .sender = sender, .timestamp = time,
                               .body = object.string(u"body").value_or(QString()), .content = object});
    return {id, message, message.body(), false};
}

// Builds a session receipt about the target. The version is pasted in as raw JSON, so a case can
// pass a string by including its quotes.
MatrixEvent receipt(const QString& id, const QString& sender, double time, const char* status, const QString& target,
                    const char* version = "1")
{
    return event(id, sender, time,
                 qPrintable(QStringLiteral(R"({"version": %1, "status": "%2", "m.relates_to":
                     {"rel_type": "dez.udizir.session_receipt", "event_id": "%3"}})")
                                .arg(version, status, target)),
                 "dez.udizir.session_receipt");
}

// Builds an agent's answer to a group control. The request is named in the content and not by a
// relation, which is why it is read apart from receipts.
MatrixEvent ack(const QString& id, const QString& sender, double time, const char* status, const QString& request,
                const char* run = "r1", const char* reason = "")
{
    return event(id, sender, time,
                 qPrintable(QStringLiteral(R"({"version": 1, "status": "%1", "run_id": "%2",
                     "request_event_id": "%3", "reason": "%4"})")
                                .arg(status, run, request, reason)),
                 "dez.udizir.group_control_ack");
}

// The bubbles holding the term, by id.
QStringList holding(const RoomFeed& feed, const QString& term)
{
    // The answer has one flag for each bubble at the same index. If there were fewer flags than
    // bubbles, at() below would throw instead of reading past the end.
    const std::vector<bool> held = feed.matching(term);
    QStringList result;
    for (qsizetype i = 0; i < feed.bubbles.size(); ++i)
        if (held.at(std::size_t(i)))
            result.append(feed.bubbles.at(i).id);
    return result;
}

// The same asked of each bubble's text and of each of its steps.
QStringList holdingOneByOne(const RoomFeed& feed, const QString& term)
{
    // The plain way to search, which the feed's own search is measured against. It keeps nothing
    // between calls, so it always reflects the present texts and steps of the feed.
    QStringList result;
    for (const ChatBubble& bubble : feed.bubbles) {
        // Steps are stored under the id of the message, not of the bubble. A message without steps
        // gives an empty list, and then only its text is searched.
        const QList<NBCore::JSONObject> steps = feed.process.value(bubble.message.id());
        bool found = bubble.text.contains(term, Qt::CaseInsensitive);
        for (qsizetype index = 0; index < steps.size(); ++index)
            found = found || Nembra::ToolActivity(steps.at(index), index).matches(term);
        // Added after the loop, so that a bubble with several matching steps is listed once.
        if (found)
            result.append(bubble.id);
    }
    return result;
}

} // namespace

// Checks the small predicates that sort events: which belong to the timeline, what a receipt
// points to, which are shown as messages and how they are ordered.
TEST(DisplayEvents, TimelineTypesAndReadTargets)
{
    for (const char* type : {"m.room.message", "m.room.redaction", "dez.udizir.group_control",
                             "dez.udizir.group_control_ack", "dez.udizir.session_receipt"})
        EXPECT_TRUE(FeedEvents::isTimelineEvent(event("$e", user, 1, "{}", type))) << type;
    EXPECT_FALSE(FeedEvents::isTimelineEvent(event("$e", user, 1, "{}", "m.room.member")));

    EXPECT_EQ(FeedEvents::readTarget(receipt("$r", agent, 1, "read", "$m")), "$m");
    // The version must be the number 1; the string "1.0" is refused.
    EXPECT_FALSE(FeedEvents::readTarget(receipt("$r", agent, 1, "read", "$m", "\"1.0\"")));
    EXPECT_FALSE(FeedEvents::readTarget(receipt("$r", agent, 1, "seen", "$m")));
    MatrixEvent reference = receipt("$r", agent, 1, "read", "$m");
    // insert() replaces the relation. With any type but that of a session receipt, the event names
    // no read target, whatever its status says.
    reference.edit().content.insert("m.relates_to", NBCore::JSONObject{{"rel_type", "m.reference"}, {"event_id", "$m"}});
    EXPECT_FALSE(FeedEvents::readTarget(reference));
    // An answer to a group control also proves that the agent has read the control, so its request
    // is the target.
    EXPECT_EQ(FeedEvents::readTarget(ack("$a", agent, 1, "accepted", "$g")), "$g");
    // Without a run id the answer is incomplete and names no target.
    EXPECT_FALSE(FeedEvents::readTarget(ack("$a", agent, 1, "accepted", "$g", "")));

    // Steer group controls of version 1 become messages; others, and one without sender, do not.
    EXPECT_TRUE(FeedEvents::displayEvent(event("$g", user, 1, R"({"version": 1, "action": "steer"})", "dez.udizir.group_control")));
    // Differs from the accepted control only in its empty sender.
    EXPECT_FALSE(FeedEvents::displayEvent(event("$g", "", 1, R"({"version": 1, "action": "steer"})", "dez.udizir.group_control")));
    EXPECT_FALSE(FeedEvents::displayEvent(event("$g", user, 1, R"({"version": 2, "action": "steer"})", "dez.udizir.group_control")));
    EXPECT_FALSE(FeedEvents::displayEvent(event("$g", user, 1, R"({"version": 1, "action": "stop"})", "dez.udizir.group_control")));

    // At equal times the id decides, and a missing id comes before "$a".
    EXPECT_TRUE(FeedEvents::earlier(event(QString(), user, 5, "{}"), event("$a", user, 5, "{}")));
    // No event is earlier than itself. Sorting needs such a strict order.
    EXPECT_FALSE(FeedEvents::earlier(event("$a", user, 5, "{}"), event("$a", user, 5, "{}")));
    // Status words are matched with their case, so "Running" is not a known phase.
    EXPECT_EQ(runPhase(u"Running"), std::nullopt);
    EXPECT_EQ(runPhase(u"unavailable"), RunPhase::Unavailable);
}

// Checks questions asked of a single message: its run, whether it previews an answer or only shows
// progress, and which reply is displayed.
TEST(DisplayEvents, MessageQuestions)
{
    // The body is left empty here, so what a case needs to say about the text stands in its
    // content.
    const auto message = [](const char* content) {
        return ChatMessage({.id = "$m", .sender = agent, .body = QString(), .content = NBTest::jsonObject(content)});
    };
    // A run id inside the run decides even when it is empty. The separate key is asked only when
    // the run has none, as in the next check.
    EXPECT_EQ(FeedContent::runKey(message(R"({"dir.iruzud.run": {"run_id": ""}, "dir.iruzud.run_id": "x"})")), "");
    EXPECT_EQ(FeedContent::runKey(message(R"({"dir.iruzud.run": {}, "dir.iruzud.run_id": "x"})")), "x");
    // Streaming is on in both cases; the preview flag must be the boolean true and not a string.
    EXPECT_FALSE(FeedContent::answerPreview(message(R"({"dir.iruzud.streaming": true, "dir.iruzud.answer_preview": "true"})")));
    EXPECT_TRUE(FeedContent::answerPreview(message(R"({"dir.iruzud.streaming": true, "dir.iruzud.answer_preview": true})")));
    // The open place after the run takes further keys, so an addition has to begin with its own
    // comma.
    const char* thinking = R"({"dir.iruzud.run": {"blocks": [{"type": "thinking"}]} %1})";
    // Having only a thinking block is not enough; the message must also declare itself as
    // progress.
    EXPECT_FALSE(FeedContent::processOnly(message(qPrintable(QString(thinking).arg("")))));
    EXPECT_TRUE(FeedContent::processOnly(message(qPrintable(QString(thinking).arg(R"(, "dir.iruzud.progress_only": true)")))));
    // An attachment has to remain visible, so it outweighs the progress flag.
    EXPECT_FALSE(FeedContent::processOnly(message(qPrintable(QString(thinking).arg(
        R"(, "dir.iruzud.progress_only": true, "msgtype": "m.image", "url": "mxc://hs/id")")))));

    // The first place takes the body and the second takes further keys of the relation.
    const char* reply = R"({"body": "%1", "dir.iruzud.run_id": "r", "m.relates_to": {"m.in_reply_to": {"event_id": "$q"} %2}})";
    // With true as the second argument the plain answer of a run shows no reply; with false the
    // same message shows "$q".
    EXPECT_FALSE(FeedContent::visibleReply(message(qPrintable(QString(reply).arg("answer", ""))), true));
    EXPECT_EQ(FeedContent::visibleReply(message(qPrintable(QString(reply).arg("answer", ""))), false), "$q");
    // A body that begins with a quoted sender brings the reply back although the argument is true.
    EXPECT_EQ(FeedContent::visibleReply(message(qPrintable(QString(reply).arg("> <@u:hs> q", ""))), true), "$q");
    // So does a thread relation: the reply is "$q", not the thread's root "$t".
    EXPECT_EQ(FeedContent::visibleReply(message(qPrintable(QString(reply).arg("answer", R"(, "rel_type": "m.thread", "event_id": "$t")"))), true),
              "$q");
}

// Checks which events a room keeps besides its messages and that an event already kept is not
// overwritten.
TEST(DisplayEvents, RetainRoomDetails)
{
    // The qualification is needed: inside its own initializer a plain "room" would mean the new
    // variable.
    ChatRoom room(FeedTest::room);
    MatrixEvent member = event("$j", agent, 1, R"({"membership": "join"})", "m.room.member");
    // A membership event is state and names the member in its state key.
    member.edit().state_key = agent;
    ingestMac(room, {member, receipt("$r", agent, 2, "read", "$m"), event("$n", user, 3, R"({"name": "x"})", "m.room.name"),
                     event(QString(), user, 4, "{}", "m.room.member")});
    // The membership and the receipt are kept. The room's name is not, and neither is the
    // membership event without an id, which could not be stored under one.
    EXPECT_EQ(QSet<QString>(room.events().keyBegin(), room.events().keyEnd()), QSet<QString>({"$j", "$r"}));
    EXPECT_TRUE(room.members.contains(agent));
    MatrixEvent changed = member;
    // The copy has the same id "$j" but now says "leave".
    changed.edit().content.insert("membership", "leave");
    retainRoomDetails(room, {changed});
    // The first version of an id stays; offering the id again with other content changes nothing.
    EXPECT_EQ(room.events().value("$j").content().string(u"membership"), "join");
}

// Checks when a bubble is joined to the one before it. The table changes one condition per row
// against the same earlier bubble.
TEST(FeedQueries, Groups)
{
    // Sent at 1000, so the limit of two minutes is reached at 121000: a gap of 119999 milliseconds
    // still groups, one of 120000 does not. A bubble at 999 is older than its predecessor and does
    // not group either.
    const ChatBubble plain = bubble("$a", 1000, R"({"body": "a", "msgtype": "m.text", "dir.iruzud.run_id": "r"})");
    struct Case {
        const char* name;
        ChatBubble next;
        bool groups;
    } cases[] = {
        {"just under two minutes", bubble("$b", 120999, R"({"body": "b", "msgtype": "m.text", "dir.iruzud.run_id": "r"})"), true},
        {"two minutes", bubble("$b", 121000, R"({"body": "b", "msgtype": "m.text", "dir.iruzud.run_id": "r"})"), false},
        {"older", bubble("$b", 999, R"({"body": "b", "msgtype": "m.text", "dir.iruzud.run_id": "r"})"), false},
        {"another run", bubble("$b", 2000, R"({"body": "b", "dir.iruzud.run_id": "s"})"), false},
        {"mentions", bubble("$b", 2000, R"({"body": "b", "dir.iruzud.run_id": "r", "m.mentions": {}})"), false},
        {"another sender", bubble("$b", 2000, R"({"body": "b", "dir.iruzud.run_id": "r"})", "@x:hs"), false},
        {"empty text", bubble("$b", 2000, R"({"body": "", "dir.iruzud.run_id": "r"})"), false},
        {"a thread", bubble("$b", 2000, R"({"body": "b", "dir.iruzud.run_id": "r", "m.relates_to": {"rel_type": "m.thread", "event_id": "$t"}})"), false},
    };
    // An empty feed will do, since the answer comes from the two bubbles passed in.
    const RoomFeed feed;
    for (const Case& c : cases)
        EXPECT_EQ(feed.groups(c.next, plain, user), c.groups) << c.name;
    // Starts from the row that does group, so the streaming flag alone causes the refusal.
    ChatBubble streaming = cases[0].next;
    streaming.streaming = true;
    EXPECT_FALSE(feed.groups(streaming, plain, user));
    // Two messages of the user, one millisecond apart, stay separate.
    const ChatBubble mine = bubble("$u", 1000, R"({"body": "a"})", user);
    EXPECT_FALSE(feed.groups(bubble("$v", 1001, R"({"body": "b"})", user), mine, user));
}

TEST(FeedQueries, AnchorsToolSearchAndElapsedLabels)
{
    // A progress message with an empty body: "make build" occurs only in its step, so finding
    // "make" proves that steps are searched too.
    const char* steps = R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true, "dir.iruzud.run": {"run_id": "m1",
        "blocks": [{"type": "tool_call", "tool_call_id": "c", "tool_name": "bash", "arguments": {"command": "make build"}}]}})";
    // Both messages belong to run "m1", the first with the steps and the second with the text.
    const RoomFeed feed(roomOf({event("$s", agent, 1, steps),
                                event("$t", agent, 2, R"({"msgtype": "m.text", "body": "text", "dir.iruzud.run_id": "m1"})")}),
                        agents);
    const Execution run{.id = "g", .agent = agent, .group = true, .capabilities = {}, .messageRunID = "m1"};
    // The run is tied to its messages by the message run id. Both carry "m1", and the control is
    // placed at the earlier one.
    EXPECT_EQ(feed.controlAnchor(run), "$s");
    const Execution byID{.id = "$t", .agent = agent, .group = false, .capabilities = {}, .messageRunID = ""};
    // Here the run's own id is the id of a message, and that leads straight to its bubble.
    EXPECT_EQ(feed.controlAnchor(byID), "$t");
    // Neither id fits anything in the feed, so there is no place for the control.
    EXPECT_FALSE(feed.controlAnchor(Execution{.id = "x", .agent = agent, .group = false, .capabilities = {}, .messageRunID = ""}));
    EXPECT_EQ(holding(feed, "make"), QStringList{"$s"});
    EXPECT_EQ(holding(feed, "TEXT"), QStringList{"$t"});
    EXPECT_EQ(holding(feed, "zzqx"), QStringList());
    // The empty term is held by each bubble and does not empty the result.
    EXPECT_EQ(holding(feed, ""), QStringList({"$s", "$t"}));
    // The bubble that holds the steps carries no label; the time is shown at the answer, as
    // ElapsedSeconds checks.
    EXPECT_FALSE(feed.elapsedLabel("$s"));
}

// The search reads the texts of the bubbles and their steps once per feed: it answers as the comparison of
// each text does, term after term, and a copy whose steps changed answers from its own steps.
TEST(FeedQueries, SearchAnswersAsTheTextsAndStepsDoAlsoAfterTheyChange)
{
    // Two steps under one message, so that a term may match either of them: "bash" the first and
    // "main.cpp" the second.
    const char* steps = R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true, "dir.iruzud.run": {"run_id": "m1",
        "blocks": [{"type": "tool_call", "tool_call_id": "c", "tool_name": "bash", "arguments": {"command": "make build"}},
                   {"type": "tool_call", "tool_call_id": "d", "tool_name": "read_file", "arguments": {"path": "src/Main.cpp"}}]}})";
    const RoomFeed feed(roomOf({event("$s", agent, 1, steps),
                                event("$u", user, 2, R"({"msgtype": "m.text", "body": "Make it build"})")}),
                        agents);
    // Makes sure that both steps arrived. Otherwise the two ways to search could agree on nothing.
    ASSERT_EQ(feed.process.value("$s").size(), 2);
    // Mixes case, tool names, arguments, a term across two words ("it b"), one that occurs nowhere
    // and the empty one.
    const QStringList terms{"make", "MAKE BUILD", "read_file", "main.cpp", "bash", "grep", "it b", "zzqx", ""};
    RoomFeed changed = feed;
    // Replaces the steps in the copy only. Text kept for the original must not serve the copy, nor
    // the other way round.
    changed.process["$s"] = {NBCore::JSONObject{{"type", "tool_call"}, {"tool_call_id", "e"}, {"tool_name", "grep"}}};
    // The second round asks the same again, when the texts have already been read, and the two
    // feeds take turns within each round.
    for (int round = 0; round < 2; ++round) {
        for (const QString& term : terms) {
            SCOPED_TRACE(term.toStdString());
            EXPECT_EQ(holding(feed, term), holdingOneByOne(feed, term));
            EXPECT_EQ(holding(changed, term), holdingOneByOne(changed, term));
        }
    }
    // Fixed results as well, since comparing two ways to search would not show an error common to
    // both.
    EXPECT_EQ(holding(feed, "main.CPP"), QStringList{"$s"});
    EXPECT_EQ(holding(feed, "make"), QStringList({"$s", "$u"}));
    EXPECT_EQ(holding(changed, "grep"), QStringList{"$s"});
    // The copy lost "make build" with its old steps; the user's own text still holds the word.
    EXPECT_EQ(holding(changed, "make"), QStringList{"$u"});
}

// A feed built from one that was searched keeps the texts of the owners whose steps stayed the same and
// reads those of the others: a step added to an owner, a new owner, an owner gone.
TEST(FeedQueries, AFeedBuiltFromASearchedOneAnswersFromItsOwnSteps)
{
    // The command also serves as the call id, so calls with different commands never share an id.
    const auto steps = [](const char* run, const char* command) {
        return QStringLiteral(R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true, "dir.iruzud.run": {"run_id": "%1",
            "blocks": [{"type": "tool_call", "tool_call_id": "%2", "tool_name": "bash", "arguments": {"command": "%2"}}]}})")
            .arg(run, command);
    };
    const MatrixEvent kept = event("$k", agent, 1, qPrintable(steps("r1", "make kept")));
    // Belongs to run r2, which gets a further step in the second feed.
    const MatrixEvent grown = event("$g", agent, 2, qPrintable(steps("r2", "make grown")));
    const MatrixEvent gone = event("$x", agent, 3, qPrintable(steps("r3", "make gone")));
    const RoomFeed first(roomOf({kept, grown, gone}), agents);
    // Besides checking the start, this search makes the first feed read its texts. It has to come
    // before the second feed is built, or there would be nothing to take over.
    ASSERT_EQ(holding(first, "make"), QStringList({"$k", "$g", "$x"}));
    // Compared with the first room, "$k" is unchanged, r2 gains a step through "$g2", "$x" is
    // missing and "$n" is new. The first feed is passed along as the source of what can be kept.
    const RoomFeed second(roomOf({kept, grown, event("$g2", agent, 4, qPrintable(steps("r2", "grep added"))),
                                  event("$n", agent, 5, qPrintable(steps("r4", "make new")))}),
                          agents, first);
    // The terms touch each kind of owner: kept, grown, gone and new.
    for (const char* term : {"make", "grep", "added", "kept", "grown", "gone", "new"}) {
        SCOPED_TRACE(term);
        EXPECT_EQ(holding(second, term), holdingOneByOne(second, term));
    }
    // Text taken over from the first feed must not survive its owner.
    EXPECT_EQ(holding(second, "gone"), QStringList());
    EXPECT_EQ(holding(first, "gone"), QStringList{"$x"}) << "the feed before answers from its own steps";
}

// Texts whose characters fold unlike plain ASCII: the search folds them as the case-insensitive comparison
// does (one character for one, never "ß" into "ss"), surrogate pairs and lone halves included.
TEST(FeedQueries, SearchFoldsEveryCharacterAsTheCaseInsensitiveComparisonDoes)
{
    // Half of a surrogate pair alone, which is no valid character. A QString can hold it, whereas
    // a conversion to UTF-8 would replace it.
    const QString lowHalf(QChar(0xDC00));
    const QString highHalf(QChar(0xD801));
    // The position in this list becomes the number in the ids below, and the expected results
    // refer to it.
    const QStringList texts{"Straße", "ﬁle", "KELVIN \u212A", "ΣΑΣ ς", "İstanbul", "𐐀𐐁 Deseret", "赞👍", "A" + lowHalf,
                            "x" + highHalf + "y", "分\uFFFF隔", ""};
    // The events are built from objects and not from JSON text, so the lone halves reach the feed
    // unchanged.
    QList<MatrixEvent> events;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each text once as a message and once as the command of a step.
        events.append(NBCore::MatrixEvent({.event_id = QStringLiteral("$m%1").arg(i), .sender = user, .type = "m.room.message",
                                           .origin_server_ts = double(2 * i), .state_key = std::nullopt, .redacts = std::nullopt,
                                           .content = NBCore::JSONObject{{"msgtype", "m.text"}, {"body", texts.at(i)}}}));
        // Each call has its own id and, below, its own run, so no steps are merged between texts.
        const NBCore::JSONObject call{{"type", "tool_call"}, {"tool_call_id", QStringLiteral("c%1").arg(i)}, {"tool_name", "bash"},
                                      {"arguments", NBCore::JSONObject{{"command", texts.at(i)}}}};
        // The time 2i + 1 puts the step right after its message at 2i, which gives the order
        // "$m0", "$s0", "$m1" and so on.
        events.append(NBCore::MatrixEvent(
            {.event_id = QStringLiteral("$s%1").arg(i), .sender = agent, .type = "m.room.message",
             .origin_server_ts = double(2 * i + 1), .state_key = std::nullopt, .redacts = std::nullopt,
             .content = NBCore::JSONObject{{"msgtype", "m.text"}, {"body", ""}, {"dir.iruzud.progress_only", true},
                                           {"dir.iruzud.run", NBCore::JSONObject{{"run_id", QStringLiteral("r%1").arg(i)},
                                                                                 {"blocks", NBCore::JSONArray{call}}}}}}));
    }
    const RoomFeed feed(roomOf(events), agents);
    // One owner of steps for each text, the empty one included.
    ASSERT_EQ(feed.process.size(), texts.size());
    const QStringList terms{"strasse", "STRASSE", "STRAßE", "ẞ", "FILE", "ﬁ", "k", "\u212A", "kelvin k", "σας", "Σ", "ς",
                            "istanbul", "i̇stanbul", "İ", "𐐨𐐩", "𐐀", "deseret", "👍", "赞", "a" + lowHalf, lowHalf, "\uFFFD",
                            highHalf, highHalf + "Y", "\uFFFF", "分", "\uFFFF隔", "x"};
    for (const QString& term : terms) {
        SCOPED_TRACE(term.toStdString());
        EXPECT_EQ(holding(feed, term), holdingOneByOne(feed, term));
    }
    // Found at position 0, in the message and in the step. The plain letters ignore case while the
    // sharp s matches itself.
    EXPECT_EQ(holding(feed, "STRAßE"), QStringList({"$m0", "$s0"}));
    // "ß" is not widened to "ss", so this spelling finds nothing.
    EXPECT_EQ(holding(feed, "strasse"), QStringList());
    // Small Deseret letters find the capitals at position 5. Each is a surrogate pair, so the two
    // halves have to be folded together.
    EXPECT_EQ(holding(feed, "𐐨𐐩"), QStringList({"$m5", "$s5"}));
    EXPECT_EQ(holding(feed, "\uFFFD"), QStringList()) << "a lone half stays itself";
}

// Checks the label for the time between a run's progress message and its answer.
TEST(FeedQueries, ElapsedSeconds)
{
    struct Case {
        double start;
        double end;
        // Whole seconds, rounded down: 1000 to 2999 is 1999 milliseconds and gives one second,
        // while 999 milliseconds are named as less than one. A start at 0 counts as no known time,
        // and a span of zero gives no label.
        std::optional<QString> label;
    } cases[] = {{1000, 2999, "用时 1 秒"}, {1000, 1999, "用时不到 1 秒"}, {0, 5000, std::nullopt}, {1000, 1000, std::nullopt},
                 {1000, 13000, "用时 12 秒"}};
    for (const Case& c : cases) {
        // Both messages carry run "r". The first has only thinking and sets the start, the second
        // is the answer and sets the end.
        const RoomFeed feed(
            roomOf({event("$p", agent, c.start, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                        "dir.iruzud.run": {"run_id": "r", "blocks": [{"type": "thinking"}]}})"),
                    event("$a", agent, c.end, R"({"msgtype": "m.text", "body": "done", "dir.iruzud.run_id": "r"})")}),
            agents);
        EXPECT_EQ(feed.elapsedLabel("$a"), c.label) << c.start << " " << c.end;
    }
}

// Checks when a message calls for the user's attention, the title it gets, and which of these
// notices are unread after a marker.
TEST(FeedQueries, Notices)
{
    struct Case {
        const char* content;
        QString sender;
        std::optional<QString> title;
    } cases[] = {
        {R"({"body": "hi", "m.mentions": {"user_ids": ["@user:hs"]}})", agent, "@你"},
        {R"({"body": "hi", "m.mentions": {"user_ids": ["@user:hs"]}})", user, std::nullopt},
        {R"({"body": "hi", "m.mentions": {"user_ids": [5]}})", agent, std::nullopt},
        {R"({"body": "r", "dir.iruzud.assistant_reminder": {"recipient": "@user:hs", "title": "开会"}})", agent, "主动提醒 · 开会"},
        {R"({"body": "r", "dir.iruzud.assistant_reminder": {"recipient": "@x:hs", "title": "开会"}})", agent, std::nullopt},
        {R"({"dir.iruzud.assistant_reminder": {"recipient": "@user:hs", "title": "开会"}})", agent, std::nullopt},
        {R"({"body": "r", "dir.iruzud.assistant_reminder": {"recipient": "@user:hs", "title": 3},
             "m.mentions": {"user_ids": ["@user:hs"]}})", agent, "@你"},
        {R"({"body": "r", "dir.iruzud.assistant_reminder": {"recipient": "@user:hs", "title": "开会"},
             "m.mentions": {"user_ids": ["@user:hs"]}})", agent, "主动提醒 · 开会"},
    };
    // The table's order of precedence: a reminder addressed to the user goes before a mention in
    // the same message. If its title is no string it is void, and the mention counts. A reminder
    // needs a body and the right recipient, and the user's own messages give no notice.
    for (const Case& c : cases) {
        const std::optional<RoomNotice> notice = RoomNotice::of(bubble("$m", 1, c.content, c.sender).message, user);
        EXPECT_EQ(notice ? std::optional(notice->title()) : std::nullopt, c.title) << c.content;
    }
    EXPECT_FALSE(RoomNotice::of(bubble("$m", 1, cases[0].content).message, QString()));

    const char* mention = R"({"body": "hi", "m.mentions": {"user_ids": ["@user:hs"]}})";
    // "$b1" and the marker share the time 10. The edit "$e" at 40 belongs to "$b1" and repeats its
    // mention, while "$b2" mentions nobody.
    const ChatRoom room = roomOf({event("$b1", agent, 10, mention), event("$b2", agent, 20, R"({"body": "plain"})"),
                                  event("$b3", agent, 30, mention), event("$mark", user, 10, R"({"body": "mark"})"),
                                  event("$e", agent, 40, R"({"msgtype": "m.text", "body": "*", "m.new_content": {"body": "hi again", "m.mentions": {"user_ids": ["@user:hs"]}},
                                      "m.relates_to": {"rel_type": "m.replace", "event_id": "$b1"}})")});
    const RoomFeed feed(room, agents);
    QStringList order;
    for (const RoomNotice& notice : feed.notices(user))
        order.append(notice.id());
    // Newest first by the time of the original message: "$b3" at 30 precedes "$b1" at 10, even
    // though the latter was edited at 40.
    EXPECT_EQ(order, QStringList({"$b3", "$b1"}));
    // Same time as the marker is not unread; an edit after it makes an older notice unread again.
    order.clear();
    for (const RoomNotice& notice : feed.unreadNotices(user, QStringLiteral("$mark"), room))
        order.append(notice.id());
    EXPECT_EQ(order, QStringList({"$b3", "$b1"}));
    // Without a marker, or with one the room does not know, nothing is called unread.
    EXPECT_TRUE(feed.unreadNotices(user, std::nullopt, room).isEmpty());
    EXPECT_TRUE(feed.unreadNotices(user, QStringLiteral("$unknown"), room).isEmpty());
    ChatRoom edited = room;
    // Without the edit "$b1" is again only as old as the marker and counts as read, which leaves
    // "$b3". The feed is built anew from the changed room.
    edited.removeEvent("$e");
    EXPECT_EQ(RoomFeed(edited, agents).unreadNotices(user, QStringLiteral("$mark"), edited).size(), 1);
}

// Checks which displayed message an event belongs to, for events that have no bubble of their own.
TEST(FeedQueries, Root)
{
    // The times matter: "$s" and "$p" come after the question at 10, and "$w" at 5 comes before
    // it.
    const ChatRoom room = roomOf({
        event("$m", user, 10, R"({"msgtype": "m.text", "body": "question"})"),
        event("$e", user, 11, R"({"msgtype": "m.text", "body": "*", "m.new_content": {"body": "q2"},
            "m.relates_to": {"rel_type": "m.replace", "event_id": "$m"}})"),
        event("$f", agent, 12, R"({"msgtype": "m.text", "body": "*", "m.new_content": {"body": "x"},
            "m.relates_to": {"rel_type": "m.replace", "event_id": "$m"}})"),
        event("$s", agent, 15, R"({"msgtype": "m.notice", "body": "s", "dez.udizir.execution": {"status": "running", "run_id": "r"}})"),
        event("$p", user, 16, R"({"msgtype": "m.text", "body": "hidden", "dez.udizir.execution": null})"),
        event("$w", agent, 5, R"({"msgtype": "m.notice", "body": "d", "dir.iruzud.coordination":
            {"channel_meta": {"sender_id": "@agent:hs", "agent_matrix_user_id": "@agent:hs", "vortig_coordination": {"kind": "assistant_digest"}}}})"),
    });
    const RoomFeed feed(room, agents);
    EXPECT_EQ(feed.root("$m", room), "$m");
    // The author's own edit leads to the message it changes.
    EXPECT_EQ(feed.root("$e", room), "$m");
    // "$f" names the same message but comes from another sender, so it is no edit and leads
    // nowhere.
    EXPECT_FALSE(feed.root("$f", room));
    // The run report is not displayed, so it leads to the message shown before it.
    EXPECT_EQ(feed.root("$s", room), "$m");
    // The key of a run report hides the message even when its value is null.
    EXPECT_EQ(feed.root("$p", room), "$m");
    // The digest is not displayed either, and no message stands before it.
    EXPECT_FALSE(feed.root("$w", room));
    EXPECT_FALSE(feed.root("$nowhere", room));
}

// Checks how a steering message shows whether the agent's run has taken it, judged by the answers
// to it.
TEST(FeedQueries, SupplementStatus)
{
    // Builds the control "$g"; its targets are pasted in as raw JSON, so that a row can vary their
    // number and agent.
    const auto steer = [](const char* targets) {
        return event("$g", user, 10, qPrintable(QStringLiteral(R"({"version": 1, "action": "steer", "body": "b", "targets": %1})").arg(targets)),
                     "dez.udizir.group_control");
    };
    const char* one = R"([{"agent_id": "@agent:hs", "run_id": "r1"}])";
    struct Case {
        const char* name;
        QList<MatrixEvent> events;
        std::optional<SupplementStatus> status;
    } cases[] = {
        {"waiting", {steer(one)}, SupplementStatus::Waiting},
        {"accepted", {steer(one), ack("$a", agent, 11, "accepted", "$g")}, SupplementStatus::Accepted},
        {"ended", {steer(one), ack("$a", agent, 11, "rejected", "$g", "r1", "run_ended")}, SupplementStatus::Ended},
        {"rejected", {steer(one), ack("$a", agent, 11, "rejected", "$g", "r1", "busy")}, SupplementStatus::Rejected},
        {"latest decides", {steer(one), ack("$b", agent, 12, "accepted", "$g"), ack("$a", agent, 12, "rejected", "$g")},
         SupplementStatus::Accepted},
        {"other run", {steer(one), ack("$a", agent, 11, "accepted", "$g", "r2")}, SupplementStatus::Waiting},
        {"two targets", {steer(R"([{"agent_id": "@agent:hs", "run_id": "r1"}, {"agent_id": "@agent:hs", "run_id": "r2"}])")}, std::nullopt},
        {"unknown agent", {steer(R"([{"agent_id": "@x:hs", "run_id": "r1"}])")}, std::nullopt},
    };
    // No answer, or one for run r2, leaves r1 waiting. A rejection with "run_ended" is told apart
    // from other rejections. In "latest decides" both answers have time 12, so the greater id "$b"
    // wins although "$a" comes later in the list. Two targets, or an agent outside the set, give
    // no status.
    for (const Case& c : cases) {
        const ChatRoom room = roomOf(c.events);
        EXPECT_EQ(RoomFeed(room, agents).supplementStatus("$g", room, agents), c.status) << c.name;
    }
    EXPECT_EQ(supplementStatusText(SupplementStatus::Ended), "运行已结束，补充未被接受");
    // Reads back the label shown to the user. The next check makes sure that the status word of
    // the event is not accepted in its place.
    EXPECT_EQ(supplementStatus(u"补充已接受"), SupplementStatus::Accepted);
    EXPECT_FALSE(supplementStatus(u"accepted"));
    // At equal times the greater id is the later position; the next check shows that a later time
    // outweighs the id.
    EXPECT_EQ(ReadPosition::latest({"$a", 5}, {"$b", 5}).event, "$b");
    EXPECT_EQ(ReadPosition::latest({"$a", 6}, {"$b", 5}).event, "$a");
}

// Checks the list of readers of the user's message: who is on it, under which name, and what
// proves that they have read it.
TEST(FeedQueries, Readers)
{
    const QString human = QStringLiteral("@alice:hs");
    const QString helper = QStringLiteral("@helper:hs");
    // Sends "$m" to an audience of two humans and two agents, with one agent listed twice and one
    // name empty. The second argument adds keys to the content and has to begin with a comma.
    const auto sent = [&](const char* body, const char* extra = "") {
        return event("$m", user, 100,
                     qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "%1" %2, "dez.udizir.read_audience": {"version": 1, "members": [
                         {"user_id": "@user:hs", "display_name": "Me", "kind": "human"},
                         {"user_id": "@agent:hs", "display_name": "Agent", "kind": "agent"},
                         {"user_id": "@alice:hs", "display_name": "", "kind": "human"},
                         {"user_id": "@helper:hs", "display_name": "Helper", "kind": "agent"},
                         {"user_id": "@agent:hs", "display_name": "Again", "kind": "agent"}]}})")
                                    .arg(body, extra)));
    };
    // Builds room and feed for the given events and writes each reader as "id=name", followed by
    // "+" for read or "-" for unread. It asks about the first message of the feed, so the events
    // passed in must not precede "$m".
    const auto rows = [&](const QList<MatrixEvent>& events, const ReadPositions& positions,
                          bool unconfirmed) {
        const ChatRoom room = roomOf(events);
        const RoomFeed feed(room, {agent, helper});
        QStringList result;
        for (const MessageReader& reader : feed.readers(feed.messages.first(), room, positions, {agent, helper}, {human},
                                                        unconfirmed))
            result.append(reader.id + u'=' + reader.name + QChar(reader.read ? u'+' : u'-'));
        return result;
    };
    // The sender is never listed; the repeated member once; agents without evidence only when asked.
    EXPECT_EQ(rows({sent("hello")}, {}, false), QStringList({"@alice:hs=@alice:hs-"}));
    // With the last argument true the agents that have shown no sign are listed too, as unread. An
    // empty name is replaced by the id, and the repeated agent keeps its first name, "Agent".
    EXPECT_EQ(rows({sent("hello")}, {}, true),
              QStringList({"@agent:hs=Agent-", "@alice:hs=@alice:hs-", "@helper:hs=Helper-"}));
    // A "received" receipt lists the agent unread; a later "received" does not undo a "read".
    EXPECT_EQ(rows({sent("hello"), receipt("$r1", agent, 101, "received", "$m")}, {}, false),
              QStringList({"@agent:hs=Agent-", "@alice:hs=@alice:hs-"}));
    // The later receipt has the weaker status, so the latest event must not simply win here.
    EXPECT_EQ(rows({sent("hello"), receipt("$r1", agent, 101, "read", "$m"), receipt("$r2", agent, 102, "received", "$m")},
                   {}, false),
              QStringList({"@agent:hs=Agent+", "@alice:hs=@alice:hs-"}));
    // Mentions at the start restrict the readers; "@room" lifts it.
    EXPECT_EQ(rows({sent("@Helper @alice please")}, {}, true), QStringList({"@alice:hs=@alice:hs-", "@helper:hs=Helper-"}));
    EXPECT_EQ(rows({sent("@room please")}, {}, true).size(), 3);
    // A mention further inside the text restricts nobody, so all three others remain.
    EXPECT_EQ(rows({sent("please @Helper")}, {}, true).size(), 3);
    // The mentions given in the content outweigh the text: they name nobody, so "@Helper" at the
    // start does not restrict the list.
    EXPECT_EQ(rows({sent("@Helper x", R"(, "m.mentions": {"user_ids": [], "room": false})")}, {}, true).size(), 3);
    // A human's receipt without a thread covers a later event; one naming an event the room lacks does not.
    const MatrixEvent later = event("$later", human, 200, R"({"body": "later"})");
    // The position carries the time 1, far before the message at 100. It still covers the message,
    // because the event it names stands later in the room.
    EXPECT_EQ(rows({sent("hello"), later}, {{ReaderKey{human, std::nullopt}, ReadPosition{"$later", 1}}}, false),
              QStringList({"@alice:hs=@alice:hs+"}));
    // The same position naming "$gone" proves nothing, as the room cannot place that event.
    EXPECT_EQ(rows({sent("hello")}, {{ReaderKey{human, std::nullopt}, ReadPosition{"$gone", 1}}}, false),
              QStringList({"@alice:hs=@alice:hs-"}));
    // A receipt for the main thread counts as well, and one on the message itself is enough.
    EXPECT_EQ(rows({sent("hello")}, {{ReaderKey{human, QStringLiteral("main")}, ReadPosition{"$m", 1}}}, false),
              QStringList({"@alice:hs=@alice:hs+"}));
    // Without an audience nobody is listed.
    EXPECT_TRUE(rows({event("$m", user, 100, R"({"body": "x"})"), receipt("$r", agent, 101, "read", "$m")}, {}, true).isEmpty());
}
