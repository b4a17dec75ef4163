/*
 * Checks how an approval request is read from a chat message, which answer it produces, and how
 * its status follows from later messages. `request` and `read` wrap a few JSON fields into a
 * complete message from the agent, so each case lists only what matters to it. The status tests
 * then pass message lists and a fixed time to `status`, which weighs the agent's reports, the
 * deadline and the user's answer against one another. The last test covers the text form of the
 * statuses.
 */
#include "NBCore/Conversation/Approval.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;
using NBTest::message;

namespace {

const QString room = QStringLiteral("!room:srv");
const QString agent = QStringLiteral("@agent:srv");
const QString user = QStringLiteral("@user:srv");

// The given fields go in after the defaults, so a case can repeat `version`, `status` or
// `tool_name` and the later value counts. The cases in RequestRules depend on that.
QString request(const QString& fields)
{
    return QStringLiteral(R"({"msgtype":"m.text","body":"needs approval","dir.iruzud.approval":{"version":1,"status":"pending","tool_name":"shell",%1}})")
        .arg(fields);
}

// The event is always `$req` in `room`; only the fields and the sender vary, and both end up in
// the approval's id.
std::optional<Approval> read(const QString& fields, const QString& sender = agent)
{
    return Approval::read(message("$req", sender, 1000, request(fields).toUtf8().constData()), room);
}

} // namespace

TEST(Approval, ReadsWellFormedRequests)
{
    const std::optional<Approval> approval = read(
        R"("runtime":"codex","request_id":"r:1.a_b-c","context_id":"ctx:9","parameters":"ls -la","severity":"high","risk_details":"lists files","expires_at":5000)");
    ASSERT_TRUE(approval);
    // The id joins room, sender, runtime, context and request with slashes. Two agents using the
    // same request id therefore get different approvals.
    EXPECT_EQ(approval->id, u"!room:srv/@agent:srv/codex/ctx:9/r:1.a_b-c");
    EXPECT_EQ(approval->eventID, u"$req");
    EXPECT_EQ(approval->sourceVersion, u"$req");
    EXPECT_EQ(approval->tool, u"shell");
    EXPECT_EQ(approval->parameters, u"ls -la");
    EXPECT_EQ(approval->severity, u"high");
    EXPECT_EQ(approval->riskDetails, u"lists files");
    EXPECT_EQ(approval->expiresAt, 5000);
    // Without a `reply_format` the answer stays in its plain form.
    EXPECT_FALSE(approval->structuredReply);

    const std::optional<Approval> openclaw = read(R"("runtime":"openclaw","request_id":"r1","parameters":{"cmd":"ls"})");
    ASSERT_TRUE(openclaw);
    // A missing context leaves its place empty, hence the two slashes before `r1`.
    EXPECT_EQ(openclaw->id, u"!room:srv/@agent:srv/openclaw//r1");
    // Parameters given as an object don't spoil the request; they just read as empty text.
    EXPECT_EQ(openclaw->parameters, u"");
    EXPECT_EQ(openclaw->expiresAt, std::nullopt);
}

TEST(Approval, RequestRules)
{
    struct Case {
        const char* fields;
        bool accepted;
    };
    // The version must be a number equal to 1, so 1.0 passes and the text "1" does not. Runtime
    // names are case-sensitive. The unknown runtime `custom` is accepted only with both a context
    // and the reply format. Hermes needs a context and takes no colon in it, while codex and
    // `custom` allow one. Request ids may hold letters, digits, dots, colons, hyphens and
    // underscores, but a space, a slash, an empty text or a number is refused.
    const Case cases[] = {
        {R"("runtime":"openclaw","request_id":"r1")", true},
        {R"("runtime":"openclaw","request_id":"r1","version":"1.0")", false},
        {R"("runtime":"openclaw","request_id":"r1","version":"1")", false},
        {R"("runtime":"openclaw","request_id":"r1","version":1.0)", true},
        {R"("runtime":"openclaw","request_id":"r1","status":"approved")", false},
        {R"("runtime":"Openclaw","request_id":"r1")", false},
        {R"("runtime":"custom","request_id":"r1","context_id":"c1")", false},
        {R"("runtime":"custom","request_id":"r1","context_id":"c:1","reply_format":"dez.udizir.answer")", true},
        {R"("runtime":"custom","request_id":"r1","reply_format":"dez.udizir.answer")", false},
        {R"("runtime":"","request_id":"r1","context_id":"c1","reply_format":"dez.udizir.answer")", false},
        {R"("runtime":"hermes","request_id":"r1")", false},
        {R"("runtime":"hermes","request_id":"r1","context_id":"c1")", true},
        {R"("runtime":"hermes","request_id":"r1","context_id":"c:1")", false},
        {R"("runtime":"quarrow","request_id":"r1","context_id":"c/1")", false},
        {R"("runtime":"codex","request_id":"r1","context_id":"c:1")", true},
        {R"("runtime":"codex","request_id":"r 1","context_id":"c1")", false},
        {R"("runtime":"openclaw","request_id":"r/1")", false},
        {R"("runtime":"openclaw","request_id":"")", false},
        {R"("runtime":"openclaw","request_id":7)", false},
        {R"("runtime":"openclaw","request_id":"r1","tool_name":"")", false},
        {R"("runtime":"qwenpaw","request_id":"a:b.c-d_e")", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.fields).has_value(), c.accepted) << c.fields;
    // Here the approval is a text instead of an object, which must give no approval rather than an
    // error.
    EXPECT_FALSE(Approval::read(message("$m", agent, 1, R"({"dir.iruzud.approval":"pending"})"), room));
}

TEST(Approval, CommandsAndAnswerContents)
{
    struct Case {
        const char* fields;
        const char* approve;
        const char* deny;
    };
    // Each runtime has its own command syntax, and openclaw and qwenpaw leave the context out. The
    // three `/nembra-approval` runtimes share one form. In the last case the reply format outranks
    // the runtime: codex then gets a plain sentence instead of `/approve`.
    const Case cases[] = {
        {R"("runtime":"openclaw","request_id":"r1")", "/approve r1 allow-once", "/approve r1 deny"},
        {R"("runtime":"qwenpaw","request_id":"r1")", "/approval approve r1", "/approval deny r1"},
        {R"("runtime":"codex","request_id":"r1","context_id":"c:1")", "/approve r1 c:1", "/reject r1 c:1"},
        {R"("runtime":"hermes","request_id":"r1","context_id":"c1")", "/nembra-approval approve r1 c1",
         "/nembra-approval deny r1 c1"},
        {R"("runtime":"quarrow","request_id":"r1","context_id":"c1")", "/nembra-approval approve r1 c1",
         "/nembra-approval deny r1 c1"},
        {R"("runtime":"pellund","request_id":"r1","context_id":"c1")", "/nembra-approval approve r1 c1",
         "/nembra-approval deny r1 c1"},
        {R"("runtime":"codex","request_id":"r1","context_id":"c1","reply_format":"dez.udizir.answer")", "批准请求 r1",
         "拒绝请求 r1"},
    };
    for (const Case& c : cases) {
        const std::optional<Approval> approval = read(c.fields);
        // `command` below dereferences the approval, so a case that was not read has to end the
        // test here.
        ASSERT_TRUE(approval) << c.fields;
        EXPECT_EQ(approval->command(true), QString::fromUtf8(c.approve));
        EXPECT_EQ(approval->command(false), QString::fromUtf8(c.deny));
    }

    // The plain answer names the request, the decision, the user and the tool, and replies to the
    // request's event. The structured one below adds `kind`, `context_id` and `agent_id`.
    EXPECT_EQ(read(R"("runtime":"openclaw","request_id":"r1")")->answerContent(false, user), jsonObject(R"({
        "dez.udizir.answer": {"confirmation_id":"r1","answer":"rejected","actor":"@user:srv","tool_name":"shell"},
        "m.relates_to": {"m.in_reply_to": {"event_id": "$req"}}})"));
    EXPECT_EQ(read(R"("runtime":"x","request_id":"r1","context_id":"c1","reply_format":"dez.udizir.answer")")
                  ->answerContent(true, user),
              jsonObject(R"({
        "dez.udizir.answer": {"kind":"tool_approval","confirmation_id":"r1","answer":"approved","actor":"@user:srv",
                              "tool_name":"shell","context_id":"c1","agent_id":"@agent:srv"},
        "m.relates_to": {"m.in_reply_to": {"event_id": "$req"}}})"));
}

TEST(Approval, StatusOrder)
{
    // The deadline of 5000 sits on this approval, not on the `pending` message below, so `status`
    // has to take it from the approval it is called on.
    const Approval approval = *read(R"("runtime":"hermes","request_id":"r1","context_id":"c1","expires_at":5000)");
    const ChatMessage pending = message("$req", agent, 1000, request(R"("runtime":"hermes","request_id":"r1","context_id":"c1")").toUtf8().constData());
    // The updates share the timestamp 2000, so where two are passed, the time can't tell which is
    // newer; the later one in the list is expected to win.
    const auto update = [](const char* id, const char* status, const QString& sender = agent) {
        return message(id, sender, 2000,
                       QStringLiteral(R"({"body":"","dir.iruzud.approval":{"version":1,"runtime":"hermes","request_id":"r1","context_id":"c1","status":"%1"}})")
                           .arg(QString::fromUtf8(status))
                           .toUtf8()
                           .constData());
    };
    // Carries no `actor`, `kind` or context in its answer object, which is enough for this
    // approval because it is not structured.
    const ChatMessage answer = message("$ans", user, 1500, R"({"body":"/nembra-approval approve r1 c1",
        "m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},
        "dez.udizir.answer":{"confirmation_id":"r1","answer":"approved"}})");

    // The time is well before 5000 here. With nothing but the request the status is pending, and
    // either the flag or the user's own answer message is enough to make it submitted.
    EXPECT_EQ(approval.status({pending}, user, false, 1000), DecisionStatus::Pending);
    EXPECT_EQ(approval.status({pending}, user, true, 1000), DecisionStatus::Submitted);
    EXPECT_EQ(approval.status({pending, answer}, user, false, 1000), DecisionStatus::Submitted);
    // The deadline wins over the user's answer; the agent's report wins over both.
    EXPECT_EQ(approval.status({pending, answer}, user, true, 5000), DecisionStatus::Expired);
    // At 9000 the deadline is long past and the flag is set, yet the agent's rejection still
    // decides.
    EXPECT_EQ(approval.status({pending, answer, update("$u1", "rejected")}, user, true, 9000), DecisionStatus::Rejected);
    // The newest report wins; a newer "pending" copy hides nothing.
    EXPECT_EQ(approval.status({pending, update("$u1", "approved"), update("$u2", "cancelled")}, user, false, 0),
              DecisionStatus::Cancelled);
    EXPECT_EQ(approval.status({pending, update("$u1", "rejected"), update("$u2", "pending")}, user, false, 0),
              DecisionStatus::Rejected);
    // Another agent's report does not count.
    EXPECT_EQ(approval.status({pending, update("$u1", "approved", "@other:srv")}, user, false, 0), DecisionStatus::Pending);
    // The deadline itself already counts as expired: 5000 is, 4999 is not.
    EXPECT_TRUE(approval.expired(5000));
    EXPECT_FALSE(approval.expired(4999));
    // A deadline of 0 is a real one that has long passed, not a sign for "none". The text "5" is
    // no number, so that request has no deadline and doesn't expire.
    EXPECT_TRUE(read(R"("runtime":"openclaw","request_id":"r1","expires_at":0)")->expired());
    EXPECT_FALSE(read(R"("runtime":"openclaw","request_id":"r1","expires_at":"5")")->expired());
}

TEST(Approval, SubmittedAnswers)
{
    const Approval plain = *read(R"("runtime":"openclaw","request_id":"r1")");
    // The runtime `x` is known to no rule, so it is the context and reply format that make this
    // request readable.
    const Approval structured = *read(R"("runtime":"x","request_id":"r1","context_id":"c1","reply_format":"dez.udizir.answer")");
    struct Case {
        const char* content;
        bool plainSubmitted;
        bool structuredSubmitted;
    };
    // The same message is tried on both approvals. A missing `actor` is fine for the plain one,
    // but a wrong one is not. A reference relation counts like a reply, unless a reply to another
    // event stands beside it. The structured approval rejects the bare answers and accepts the one
    // with kind, context, agent and actor. An `agent_id` naming someone else fails both, even
    // though the plain approval doesn't ask for one.
    const Case cases[] = {
        {R"({"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},"dez.udizir.answer":{"confirmation_id":"r1","answer":"approved"}})",
         true, false},
        {R"({"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},"dez.udizir.answer":{"confirmation_id":"r1","answer":"approved","actor":"@else:srv"}})",
         false, false},
        {R"({"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},"dez.udizir.answer":{"confirmation_id":"r1","answer":"maybe"}})",
         false, false},
        {R"({"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},"dez.udizir.answer":{"confirmation_id":"r2","answer":"approved"}})",
         false, false},
        {R"({"m.relates_to":{"rel_type":"m.reference","event_id":"$req"},"dez.udizir.answer":{"confirmation_id":"r1","answer":"rejected"}})",
         true, false},
        {R"({"m.relates_to":{"rel_type":"m.reference","event_id":"$req","m.in_reply_to":{"event_id":"$other"}},"dez.udizir.answer":{"confirmation_id":"r1","answer":"rejected"}})",
         false, false},
        {R"({"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},"dez.udizir.answer":{"kind":"tool_approval","confirmation_id":"r1","answer":"approved","context_id":"c1","agent_id":"@agent:srv","actor":"@user:srv"}})",
         true, true},
        {R"({"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}},"dez.udizir.answer":{"kind":"tool_approval","confirmation_id":"r1","answer":"approved","context_id":"c1","agent_id":"@other:srv"}})",
         false, false},
    };
    for (const Case& c : cases) {
        // The list holds the answer alone, without the request message, so the link to `$req` must
        // come from the answer's own relation.
        const QList<ChatMessage> messages{message("$ans", user, 2000, c.content)};
        EXPECT_EQ(plain.status(messages, user, false, 0) == DecisionStatus::Submitted, c.plainSubmitted) << c.content;
        EXPECT_EQ(structured.status(messages, user, false, 0) == DecisionStatus::Submitted, c.structuredSubmitted)
            << c.content;
    }
    // Only the user's own messages are answers.
    EXPECT_FALSE(submittedAnswer(message("$ans", agent, 2000, cases[0].content), user, "r1", "$req", agent));
    // What comes back is the inner answer object, not the whole message content.
    EXPECT_EQ(submittedAnswer(message("$ans", user, 2000, cases[0].content), user, "r1", "$req", agent),
              jsonObject(R"({"confirmation_id":"r1","answer":"approved"})"));
}

TEST(DecisionStatus, TextRoundTrip)
{
    // Each text must survive the way to the enum and back, so a status added to one direction only
    // would show up once it is listed here.
    for (const char* text : {"pending", "submitted", "approved", "rejected", "answered", "expired", "cancelled"}) {
        const std::optional<DecisionStatus> status = decisionStatusFromText(QString::fromUtf8(text));
        ASSERT_TRUE(status) << text;
        EXPECT_EQ(decisionStatusText(*status), QString::fromUtf8(text));
    }
    // Matching is exact: another case or an empty text gives no status instead of falling back to
    // pending.
    EXPECT_FALSE(decisionStatusFromText(u"Pending"));
    EXPECT_FALSE(decisionStatusFromText(u""));
}
