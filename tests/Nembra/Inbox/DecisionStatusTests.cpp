// The state of a decision from the room's messages and the bookkeeping of answers, one table over small
// fixture rooms; and the texts of an approval request.
#include "tests/Nembra/Workspace/RoomFixture.h"
#include "tests/Support/FakeClock.h"

#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Inbox/ApprovalSummary.h"
#include "Nembra/Workspace/Decision.h"

#include <gtest/gtest.h>

using Nembra::DecisionStatus;
using Nembra::WorkspaceProbe;
using NBCore::JSONObject;

namespace {

// The keys of the retry and sending rows spell out this room and the agent below, so a change here
// has to be made there too.
const QString room = QStringLiteral("!ops:hs");
const QString agent = QStringLiteral("@coder:hs");
const QString me = QStringLiteral("@me:hs");
constexpr qint64 t0 = 1'767'258'000'000; // 2026-01-01 09:00 UTC, the fake clock's start

// The extra keys are put in just before the closing brace and so have to start with a comma. R, C
// and codex return in the receipts and in the bookkeeping keys, which match the request through
// them.
QString approvalRequest(const QString& extra = {})
{
    return QStringLiteral(R"({"version":1,"status":"pending","runtime":"codex","request_id":"R","context_id":"C",)"
                          R"("tool_name":"shell"%1})").arg(extra);
}

// The extra keys go into the confirmation block, not into the run around it. The version is the
// string "1"; the row numericRunVersionIsNoReceipt shows that a run with the number 1 is not taken
// as a receipt.
QString questionRun(const QString& extra = {})
{
    return QStringLiteral(R"({"version":"1","blocks":[{"type":"confirmation","confirmation_id":"Q","status":"pending",)"
                          R"("questions":[{"id":"a","question":"继续吗？","options":[{"id":"y","label":"是"}]}]%1}]})")
        .arg(extra);
}

NBCore::MatrixEvent event(const QString& id, const QString& sender, qint64 ts, const QString& content)
{
    // The content is filled in last, so a percent sign followed by a digit inside it is not taken
    // for a placeholder. The bytes behind constData live until the end of the full expression,
    // which is long enough for jsonObject to read them.
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
        QStringLiteral(R"({"event_id":"%1","sender":"%2","type":"m.room.message","origin_server_ts":%3,"content":%4})")
            .arg(id, sender)
            .arg(ts)
            .arg(content)
            .toUtf8()
            .constData()));
}

// The extra text becomes a sibling of the given key inside the content, and it too has to start
// with a comma.
QString content(const QString& key, const QString& object, const QString& extra = {})
{
    return QStringLiteral(R"({"msgtype":"m.text","body":"x","%1":%2%3})").arg(key, object, extra);
}

// The reply relation names $req, the id under which the test sends its request.
QString approvalAnswer(const QString& answer)
{
    return content(QStringLiteral("dez.udizir.answer"), answer,
                   QStringLiteral(R"(,"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}})"));
}

// A row describes the request, what came after it, and a last change to the workspace. The name is
// also the name of the generated test, so it may hold only characters that are valid there.
struct Case {
    const char* name;
    // Chooses both the request that is built and the parser that reads it: a question from a run,
    // or an approval.
    bool question;
    // The request's own extra keys, then the later messages (id, sender, offset from the request, content).
    QString requestExtra;
    // The offset is in milliseconds from t0. A negative one makes a message older than the request
    // although it is ingested after it.
    QList<std::tuple<QString, QString, qint64, QString>> later;
    // Runs after the later messages are in the feed, so it can still drop the feed or change the
    // rights without a rebuild undoing it.
    std::function<void(NBTest::RoomFixture&)> setup;
    DecisionStatus expected;
};

// The test framework builds a new fixture for each row, so feeds, attempts and rights set for one
// row do not reach the next.
class DecisionStatusTest : public ::testing::TestWithParam<Case>, protected NBTest::RoomFixture {};

TEST_P(DecisionStatusTest, FollowsTheRules)
{
    const Case& c = GetParam();
    auto clock = std::make_shared<NBTest::FakeClock>();
    // The clock starts at t0, the time of the request. The expiry row relies on now being exactly
    // that time.
    w.setClock(clock);
    workers({R"({"name":"coder","matrixUserID":"@coder:hs"})"});
    // With 2 here, a question requested of @bob is OtherRecipient; the row adminAnswersForOthers
    // sets 1 and expects the same question to be Pending.
    profile(QStringLiteral("me"), 2);
    join(room, QStringLiteral("运维"), {{me, QStringLiteral("我")}, {agent, QStringLiteral("Coder")}});
    const QString request = c.question
        ? content(QStringLiteral("dir.iruzud.run"), questionRun(c.requestExtra))
        : content(QStringLiteral("dir.iruzud.approval"), approvalRequest(c.requestExtra));
    editRoom(room, [&](NBCore::ChatRoom& chat) {
        // The power levels come along with the request and let everyone send, since the default
        // level and the level needed are both 0. Without a known right to send, the rows could not
        // tell ReadOnly from the other states.
        chat.ingest({NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
            R"({"event_id":"$pl","sender":"@me:hs","type":"m.room.power_levels","state_key":"","origin_server_ts":1,)"
            R"("content":{"users":{"@me:hs":100},"users_default":0,"events_default":0}})")),
                     event(QStringLiteral("$req"), agent, t0, request)});
    });
    w.rebuild(room);
    const QList<NBCore::ChatMessage> messages = w.feeds().value(room).messages;
    const auto found = std::find_if(messages.cbegin(), messages.cend(),
                                    [](const NBCore::ChatMessage& message) { return message.id() == u"$req"; });
    // The iterator is dereferenced next, so a missing request has to end the test here.
    ASSERT_NE(found, messages.cend());
    // The request as it first came, before any edit the feed folded in.
    const NBCore::ChatMessage source = *found;
    QList<NBCore::MatrixEvent> later;
    for (const auto& [id, sender, offset, body] : c.later)
        later.append(event(id, sender, t0 + offset, body));
    // A second ingest, after the source was copied, so that an edit among these messages changes
    // the feed but not the copy.
    editRoom(room, [&](NBCore::ChatRoom& chat) { chat.ingest(later); });
    w.rebuild(room);
    if (c.setup)
        c.setup(*this);
    // Decision is made from either of two request types, so it starts empty and is filled in the
    // matching branch.
    std::optional<Nembra::Decision> decision;
    if (c.question) {
        const QList<NBCore::QuestionRequest> cards = NBCore::QuestionRequest::parse(source, room);
        // Exactly one card is expected; first() on an empty list would not be allowed.
        ASSERT_EQ(cards.size(), 1);
        decision.emplace(cards.first());
    } else {
        const std::optional<NBCore::Approval> approval = NBCore::Approval::read(source, room);
        ASSERT_TRUE(approval);
        decision.emplace(*approval);
    }
    // The status is asked for the request as first seen, against the feed as it is now. That gap
    // is what the edited row needs: its request has changed since, and the answer is Unavailable.
    EXPECT_EQ(Nembra::label(w.status(*decision, source)), Nembra::label(c.expected));
}

// Request id, runtime and context equal those of the request. Whether it counts then depends only
// on its sender and time, which the rows vary.
const QString approved = content(QStringLiteral("dir.iruzud.approval"),
                                 QStringLiteral(R"({"version":1,"request_id":"R","runtime":"codex","context_id":"C","status":"approved"})"));
// Names the agent, unlike the answers written out in the rows. A request with a reply_format
// accepts only answers that do name it.
const QString ownApproval =
    approvalAnswer(QStringLiteral(R"({"confirmation_id":"R","answer":"approved","agent_id":"@coder:hs"})"));

// Rows that differ in one thing fix the limits. A receipt one millisecond before the request is
// ignored, while one at offset 0 counts. A receipt at 9 wins over the user's own reply at 5,
// giving Approved instead of Submitted. The deadline 1767258000000 equals the clock's time and is
// already Expired. In a run with two blocks for the same question, the pending one is passed over
// and the answered one decides.
INSTANTIATE_TEST_SUITE_P(
    Table, DecisionStatusTest,
    ::testing::Values(
        Case{"pending", false, {}, {}, {}, DecisionStatus::Pending},
        Case{"notAnAgent", false, {}, {}, [](NBTest::RoomFixture& f) { f.workers({}); }, DecisionStatus::Unavailable},
        Case{"noFeed", false, {}, {},
             [](NBTest::RoomFixture& f) { WorkspaceProbe::setFeeds(f.w, QHash<QString, Nembra::RoomFeed>()); },
             DecisionStatus::Unavailable},
        Case{"edited", false, {},
             {{QStringLiteral("$edit"), agent, 5,
               QStringLiteral(R"({"msgtype":"m.text","body":"* y","m.new_content":{"msgtype":"m.text","body":"y"},)"
                              R"("m.relates_to":{"rel_type":"m.replace","event_id":"$req"}})")}},
             {}, DecisionStatus::Unavailable},
        Case{"receiptBeatsOwnReply", false, {}, {{QStringLiteral("$a"), me, 5, ownApproval}, {QStringLiteral("$r"), agent, 9, approved}}, {},
             DecisionStatus::Approved},
        Case{"ownReply", false, {}, {{QStringLiteral("$a"), me, 5, ownApproval}}, {}, DecisionStatus::Submitted},
        Case{"olderReceiptIgnored", false, {}, {{QStringLiteral("$r"), agent, -1, approved}}, {}, DecisionStatus::Pending},
        Case{"sameTimeReceiptCounts", false, {}, {{QStringLiteral("$r"), agent, 0, approved}}, {}, DecisionStatus::Approved},
        Case{"receiptOfAnotherSender", false, {}, {{QStringLiteral("$r"), me, 3, approved}}, {}, DecisionStatus::Pending},
        Case{"answerWithoutAgentID", false, {},
             {{QStringLiteral("$a"), me, 5, approvalAnswer(QStringLiteral(R"({"confirmation_id":"R","answer":"rejected"})"))}},
             {}, DecisionStatus::Submitted},
        Case{"structuredNeedsAgentID", false, QStringLiteral(R"(,"reply_format":"dez.udizir.answer")"),
             {{QStringLiteral("$a"), me, 5, approvalAnswer(QStringLiteral(R"({"confirmation_id":"R","answer":"rejected"})"))}},
             {}, DecisionStatus::Pending},
        Case{"questionPendingBlockPassedOver", true, {},
             {{QStringLiteral("$r"), agent, 4,
               content(QStringLiteral("dir.iruzud.run"),
                       QStringLiteral(R"({"version":"1","blocks":[{"type":"confirmation","confirmation_id":"Q","status":"pending"},)"
                                      R"({"type":"confirmation","confirmation_id":"Q","status":"answered"}]})"))}},
             {}, DecisionStatus::Answered},
        Case{"numericRunVersionIsNoReceipt", true, {},
             {{QStringLiteral("$r"), agent, 4,
               content(QStringLiteral("dir.iruzud.run"),
                       QStringLiteral(R"({"version":1,"blocks":[{"type":"confirmation","confirmation_id":"Q","status":"answered"}]})"))}},
             {}, DecisionStatus::Pending},
        Case{"otherRecipient", true, QStringLiteral(R"(,"requested_of":"@bob:hs")"), {}, {}, DecisionStatus::OtherRecipient},
        Case{"adminAnswersForOthers", true, QStringLiteral(R"(,"requested_of":"@bob:hs")"), {},
             [](NBTest::RoomFixture& f) { f.profile(QStringLiteral("me"), 1); }, DecisionStatus::Pending},
        Case{"addressedToMe", true, QStringLiteral(R"(,"requested_of":"@me:hs")"), {}, {}, DecisionStatus::Pending},
        Case{"deadlineEqualToNowExpired", false, QStringLiteral(R"(,"expires_at":1767258000000)"), {}, {}, DecisionStatus::Expired},
        Case{"archived", false, {}, {}, [](NBTest::RoomFixture& f) { f.archived({R"({"room_id":"!ops:hs"})"}); },
             DecisionStatus::Archived},
        Case{"readOnly", false, {}, {},
             [](NBTest::RoomFixture& f) {
                 f.editRoom(room, [](NBCore::ChatRoom& chat) {
                     // A later power level state replaces the first. It lists no users, so the
                     // user falls from 100 to the default of 0, below the 50 now needed to send.
                     chat.insertEvent(NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
                         R"({"event_id":"$pl2","sender":"@me:hs","type":"m.room.power_levels","state_key":"","origin_server_ts":2,)"
                         R"("content":{"users":{},"users_default":0,"events_default":50}})")));
                 });
             },
             DecisionStatus::ReadOnly},
        Case{"retry", false, {}, {},
             [](NBTest::RoomFixture& f) {
                 // The key joins kind, room, agent, runtime, context and request id. An empty
                 // attempt is enough, since its being there is what makes the state Retry.
                 WorkspaceProbe::setAttempts(f.w, QHash<QString, Nembra::Workspace::AnswerAttempt>{
                                                      {QStringLiteral("approval/!ops:hs/@coder:hs/codex/C/R"), {}}});
             },
             DecisionStatus::Retry},
        Case{"sending", false, {}, {},
             [](NBTest::RoomFixture& f) {
                 // The key is the same as for an attempt, but it is held in the set of answers now
                 // on their way.
                 WorkspaceProbe::setSubmitting(f.w, QSet<QString>{QStringLiteral("approval/!ops:hs/@coder:hs/codex/C/R")});
             },
             DecisionStatus::Sending}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
