// What a decision card shows for a request and its bookkeeping, one table over small fixture rooms; the
// card turning "已过期" at its deadline through the one clock; and the question form's rules.
#include "tests/Nembra/Workspace/RoomFixture.h"
#include "tests/Support/FakeClock.h"

#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/AgentCards/DecisionCard.h"
#include "Nembra/Inbox/DecisionClock.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <QVariantMap>

#include <gtest/gtest.h>

using Nembra::DecisionCard;
using Nembra::WorkspaceProbe;
using NBCore::JSONObject;

namespace {

// Tests a decision card from the outside: each test puts one Matrix message carrying an approval
// or a question into a small room and compares what the card reports. The path runs through
// CardFixture: JSON text becomes an event, the event is ingested, the workspace rebuilds the
// room's feed, and card() reads the decision back from that feed. Card and test share the
// workspace w, so the effects of a press or an edit are checked in its submissions, attempts and
// drafts. The clock and any earlier room state must be set before card() runs. Two tables cover
// the approval texts and the form's submit rule, while single tests cover deadlines, the session,
// the responder and sending.
const QString room = QStringLiteral("!ops:hs");
const QString agent = QStringLiteral("@coder:hs");
// In milliseconds this is 2026-01-01 09:00:00 UTC, so a deadline of t0 + 60'000 reads 09:01 in the
// deadline test.
constexpr qint64 t0 = 1'767'258'000'000; // the fake clock's start

// The keys are spliced in after an opening quote that the template already holds, so they must
// begin inside their first key's name, as in m.relates_to":{...}, and leave the content object
// open. The template's last two braces close the content and the event.
NBCore::MatrixEvent event(const QString& id, const QString& sender, qint64 ts, const QString& keys)
{
    // The keys are filled in last, so a percent sign and digit inside them cannot be mistaken for
    // one of the template's own placeholders.
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
        QStringLiteral(R"({"event_id":"%1","sender":"%2","type":"m.room.message","origin_server_ts":%3,)"
                       R"("content":{"msgtype":"m.text","body":"请求","%4}})")
            .arg(id, sender)
            .arg(ts)
            .arg(keys)
            .toUtf8()
            .constData()));
}

// An approval request of the given tool whose other keys (parameters, severity, …) are `extra`.
QString approval(const QString& tool, const QString& extra, const QString& runtime = QStringLiteral("codex"),
                 const QString& context = QStringLiteral("C"))
{
    // One arg call fills all four places in a single pass, so no value is searched for
    // placeholders. The comma belongs to the extra keys: with none, the object closes right after
    // tool_name, and a fixed comma there would make the JSON invalid.
    return QStringLiteral(R"(dir.iruzud.approval":{"version":1,"status":"pending","runtime":"%1","request_id":"R",)"
                          R"("context_id":"%2","tool_name":"%3"%4})")
        .arg(runtime, context, tool, extra.isEmpty() ? QString() : u',' + extra);
}

// The questions are a raw JSON array, and the extra keys land beside it in the same confirmation
// block, which is where requested_of and expires_at go. Like approval(), the text starts inside
// its first key.
QString question(const QString& questions, const QString& extra = {})
{
    return QStringLiteral(R"(dir.iruzud.run":{"version":"1","blocks":[{"type":"confirmation","confirmation_id":"Q",)"
                          R"("status":"pending","questions":%1%2}]})")
        .arg(questions, extra.isEmpty() ? QString() : u',' + extra);
}

class CardFixture : protected NBTest::RoomFixture {
protected:
    // The clock member is declared further down but has its initial value before this body runs,
    // so it can be handed to the workspace first. The room then gets two members, with the user at
    // power level 100 and everyone else at the default of 0.
    CardFixture()
    {
        w.setClock(clock);
        workers({R"({"name":"coder","matrixUserID":"@coder:hs"})"});
        profile(QStringLiteral("me"));
        join(room, QStringLiteral("运维"), {{me, QStringLiteral("我")}, {agent, QStringLiteral("Coder")}});
        editRoom(room, [](NBCore::ChatRoom& chat) {
            chat.ingest({NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
                R"({"event_id":"$pl","sender":"@me:hs","type":"m.room.power_levels","state_key":"","origin_server_ts":1,)"
                R"("content":{"users":{"@me:hs":100},"users_default":0,"events_default":0}})"))});
        });
    }

    // The first card of the message, made as the room view makes it.
    std::unique_ptr<DecisionCard> card(const QString& keys)
    {
        // The request is stamped one second before t0, so an answer stamped t0 counts as later.
        // The id is fixed, and a test that calls card() twice sends the same event id again with
        // other content.
        editRoom(room, [&](NBCore::ChatRoom& chat) { chat.ingest({event(QStringLiteral("$req"), agent, t0 - 1000, keys)}); });
        // The feed searched below is read after this rebuild, which also takes in whatever a
        // test's setup put into the room.
        w.rebuild(room);
        const QList<NBCore::ChatMessage> messages = w.feeds().value(room).messages;
        const auto found = std::find_if(messages.cbegin(), messages.cend(),
                                        [](const NBCore::ChatMessage& message) { return message.id() == u"$req"; });
        if (found == messages.cend())
            return nullptr;
        // An approval is tried first and a question only when there is none; of several questions
        // requests in one message the first is taken. A message that is neither gives a null
        // pointer, as does one missing from the feed, so callers assert on the result before using
        // it.
        std::optional<Nembra::Decision> decision;
        if (std::optional<NBCore::Approval> request = NBCore::Approval::read(*found, room))
            decision.emplace(std::move(*request));
        else if (QList<NBCore::QuestionRequest> asked = NBCore::QuestionRequest::parse(*found, room); !asked.isEmpty())
            decision.emplace(asked.first());
        if (!decision)
            return nullptr;
        return std::make_unique<DecisionCard>(&w, std::move(*decision), *found);
    }

    // Shared with the workspace, so advancing it in a test moves the time that the cards see.
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
};

// A row without a label gives an empty string instead of being skipped, so the list keeps the
// rows' number and order.
QStringList labels(const QVariantList& rows)
{
    QStringList list;
    for (const QVariant& row : rows)
        list.append(row.toMap().value(QStringLiteral("label")).toString());
    return list;
}

// Joins the room, sender, runtime, context and request id. It matches only requests built with
// approval()'s default runtime and context; a row with another runtime would need its own key for
// the attempts or submissions set under it to reach the card.
const QString approvalKey = QStringLiteral("approval/!ops:hs/@coder:hs/codex/C/R");

// The rows fill this by position, so a field added or moved in the middle shifts the values of
// every row after it. Only the last field has a default, which lets rows without an answer leave
// it out.
struct ApprovalCase {
    // Becomes part of the test's name, so GoogleTest needs it unique within the table and made of
    // ASCII letters and digits.
    const char* name;
    QString request; // the message's approval key and object
    // May be empty. It runs before the request is ingested.
    std::function<void(NBTest::RoomFixture&)> setup;
    QString status;
    bool actionable;
    bool pendingHeader;
    QString toolRow;
    QString hint;
    // Labels visible before expanding; expandedFields is how many fields are visible afterwards.
    QStringList collapsedFields;
    QString collapsedDisclosure;
    int expandedFields;
    QStringList details;
    bool danger;
    bool riskRow;
    // Expected even where riskRow is false: the label then still reads as the general one.
    QString riskLabel;
    QString choice = {};
};

// GoogleTest builds a new fixture for each row, so an attempt, submission or answer set up for one
// row cannot reach the next.
class ApprovalCardTable : public ::testing::TestWithParam<ApprovalCase>, protected CardFixture {};

TEST_P(ApprovalCardTable, ShowsTheRequestAndItsState)
{
    const ApprovalCase& c = GetParam();
    if (c.setup)
        c.setup(*this);
    // Comes after the setup, so that the rebuild inside card() covers an answer the setup
    // ingested.
    const std::unique_ptr<DecisionCard> shown = card(c.request);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->statusText(), c.status);
    EXPECT_EQ(shown->isActionable(), c.actionable);
    EXPECT_EQ(shown->pendingHeader(), c.pendingHeader);
    EXPECT_EQ(shown->toolRow(), c.toolRow);
    EXPECT_EQ(shown->hint(), c.hint);
    EXPECT_EQ(labels(shown->shownFields()), c.collapsedFields);
    EXPECT_EQ(shown->disclosure(), c.collapsedDisclosure);
    EXPECT_EQ(labels(shown->details()), c.details);
    EXPECT_EQ(shown->danger(), c.danger);
    EXPECT_EQ(shown->riskRow(), c.riskRow);
    EXPECT_EQ(shown->riskLabel(), c.riskLabel);
    EXPECT_EQ(shown->choice(), c.choice);

    // Expanding comes last because it changes the fields and the disclosure text checked above.
    // The collapse text is expected for every row, also one with no fields to show.
    shown->setExpanded(true);
    EXPECT_EQ(shown->shownFields().size(), c.expandedFields);
    EXPECT_EQ(shown->disclosure(), QStringLiteral("收起详情"));
}

// The detail rows of a request with a context. The openclaw rows pass an empty context and expect
// no context row, but have one for the original tool.
const QStringList codexDetails{QStringLiteral("发起方"), QStringLiteral("运行时"), QStringLiteral("请求"), QStringLiteral("上下文")};
// Collapsed, the card shows two of these, the command and the working directory, so the disclosure
// counts 5 - 2 = 3 more. With one or two fields nothing is held back and the count is left out.
const QString fiveFields = QStringLiteral(
    R"("parameters":{"command":"make","cwd":"/w","path":"a.txt","url":"http://x.test","reason":"构建"})");

// The confirmation, agent and context ids repeat those of approval()'s defaults, and the relation
// points at the $req event that card() sends. The text closes its first object itself and adds
// m.relates_to beside it in the content.
QString ownAnswer(const char* answer)
{
    return QStringLiteral(R"(dez.udizir.answer":{"kind":"tool_approval","confirmation_id":"R","answer":"%1",)"
                          R"("agent_id":"@coder:hs","context_id":"C"},"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}})")
        .arg(QString::fromUtf8(answer));
}

// The user's answer as the sync brings it, after the request.
std::function<void(NBTest::RoomFixture&)> answered(const char* answer)
{
    // Holds the bare pointer until the test runs, long after the table is built, so the argument
    // must be a string literal or live as long. As a setup this ingests the answer before the
    // request; its timestamp is what places it a second later.
    return [answer](NBTest::RoomFixture& f) {
        f.editRoom(room, [&](NBCore::ChatRoom& chat) {
            chat.ingest({event(QStringLiteral("$answer"), NBTest::RoomFixture::me, t0, ownAnswer(answer))});
        });
    };
}

// Missing and empty parameters share one hint, while parameters with nothing displayable, such as
// a lone null, ask the reader to expand. Severity is matched without regard to case or surrounding
// spaces: " high " and "CRITICAL" both count. High and critical mark danger, low does not, and a
// risk row appears for a severity or for risk details alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ApprovalCardTable,
    ::testing::Values(
        ApprovalCase{"noParameters", approval(QStringLiteral("shell"), {}), {}, QStringLiteral("待处理"), true, true,
                     QStringLiteral("shell"), QStringLiteral("未提供操作参数，无法确认具体范围。"), {},
                     QStringLiteral("展开详情"), 0, codexDetails, false, false, QStringLiteral("风险说明")},
        ApprovalCase{"emptyObject", approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{})")), {},
                     QStringLiteral("待处理"), true, true, QStringLiteral("shell"),
                     QStringLiteral("未提供操作参数，无法确认具体范围。"), {}, QStringLiteral("展开详情"), 0, codexDetails,
                     false, false, QStringLiteral("风险说明")},
        ApprovalCase{"nothingToShow", approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"a":null})")), {},
                     QStringLiteral("待处理"), true, true, QStringLiteral("shell"),
                     QStringLiteral("请展开完整参数核对操作范围。"), {}, QStringLiteral("展开详情"), 0, codexDetails, false,
                     false, QStringLiteral("风险说明")},
        ApprovalCase{"fiveFieldsHigh", approval(QStringLiteral("shell"), fiveFields + QStringLiteral(R"(,"severity":" high ")")),
                     {}, QStringLiteral("待处理"), true, true, QStringLiteral("shell"), {},
                     {QStringLiteral("命令"), QStringLiteral("工作目录")}, QStringLiteral("展开详情 · 另 3 项"), 5,
                     codexDetails, true, true, QStringLiteral("高风险")},
        ApprovalCase{"oneFieldCritical",
                     approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"rm"},"severity":"CRITICAL")")),
                     {}, QStringLiteral("待处理"), true, true, QStringLiteral("shell"), {}, {QStringLiteral("命令")},
                     QStringLiteral("展开详情"), 1, codexDetails, true, true, QStringLiteral("严重风险")},
        ApprovalCase{"twoFieldsLow",
                     approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls","cwd":"/"},"severity":"low")")),
                     {}, QStringLiteral("待处理"), true, true, QStringLiteral("shell"), {},
                     {QStringLiteral("命令"), QStringLiteral("工作目录")}, QStringLiteral("展开详情"), 2, codexDetails, false,
                     true, QStringLiteral("低风险")},
        ApprovalCase{"riskWithoutSeverity",
                     approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"},"risk_details":"会删除缓存")")),
                     {}, QStringLiteral("待处理"), true, true, QStringLiteral("shell"), {}, {QStringLiteral("命令")},
                     QStringLiteral("展开详情"), 1, codexDetails, false, true, QStringLiteral("风险说明")},
        // An outside tool: its source names the server and the tool, which differs from the request's tool.
        ApprovalCase{"outsideTool",
                     approval(QStringLiteral("mcp"),
                              QStringLiteral(R"("parameters":{"serverName":"files","_meta":{"tool_name":"sync",)"
                                             R"("tool_description":"同步目录","tool_params":{"path":"/a"}}})"),
                              QStringLiteral("openclaw"), {}),
                     {}, QStringLiteral("待处理"), true, true, QStringLiteral("files · sync"), {}, {QStringLiteral("路径")},
                     QStringLiteral("展开详情"), 1,
                     {QStringLiteral("发起方"), QStringLiteral("原始工具"), QStringLiteral("运行时"), QStringLiteral("请求")},
                     false, false, QStringLiteral("风险说明")},
        // Titled by its own name: no tool row repeats it.
        ApprovalCase{"sourceIsTheTitle",
                     approval(QStringLiteral("mcp"), QStringLiteral(R"("parameters":{"_meta":{"tool_name":"deploy"}})"),
                              QStringLiteral("openclaw"), {}),
                     {}, QStringLiteral("待处理"), true, true, {}, QStringLiteral("请展开完整参数核对操作范围。"), {},
                     QStringLiteral("展开详情"), 0,
                     {QStringLiteral("发起方"), QStringLiteral("原始工具"), QStringLiteral("运行时"), QStringLiteral("请求")},
                     false, false, QStringLiteral("风险说明")},
        ApprovalCase{"retry", approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"})")),
                     [](NBTest::RoomFixture& f) {
                         // A stored attempt under the request's key makes the card offer a retry:
                         // it stays actionable, but its header is no longer the pending one. A
                         // submission under the same key, in the next row, takes the actions away.
                         WorkspaceProbe::setAttempts(f.w, QHash<QString, Nembra::Workspace::AnswerAttempt>{
                                                              {approvalKey, {JSONObject(), QStringLiteral("T")}}});
                     },
                     QStringLiteral("上次提交失败，可重试"), true, false, QStringLiteral("shell"), {}, {QStringLiteral("命令")},
                     QStringLiteral("展开详情"), 1, codexDetails, false, false, QStringLiteral("风险说明")},
        ApprovalCase{"sending", approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"})")),
                     [](NBTest::RoomFixture& f) { WorkspaceProbe::setSubmitting(f.w, QSet<QString>{approvalKey}); },
                     QStringLiteral("正在提交…"), false, false, QStringLiteral("shell"), {}, {QStringLiteral("命令")},
                     QStringLiteral("展开详情"), 1, codexDetails, false, false, QStringLiteral("风险说明")},
        ApprovalCase{"allowed", approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"})")),
                     answered("approved"), QStringLiteral("已提交 · 等待回执"), false, false, QStringLiteral("shell"), {},
                     {QStringLiteral("命令")}, QStringLiteral("展开详情"), 1, codexDetails, false, false,
                     QStringLiteral("风险说明"), QStringLiteral("你的选择 · 允许本次")},
        ApprovalCase{"denied", approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"})")),
                     answered("rejected"), QStringLiteral("已提交 · 等待回执"), false, false, QStringLiteral("shell"), {},
                     {QStringLiteral("命令")}, QStringLiteral("展开详情"), 1, codexDetails, false, false,
                     QStringLiteral("风险说明"), QStringLiteral("你的选择 · 拒绝")}),
    [](const ::testing::TestParamInfo<ApprovalCase>& info) { return std::string(info.param.name); });

class DecisionCardTest : public ::testing::Test, protected CardFixture {};

TEST_F(DecisionCardTest, APendingDeadlineTurnsTheCardExpiredAtThatInstant)
{
    const std::unique_ptr<DecisionCard> shown =
        card(approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"},"expires_at":%1)").arg(t0 + 60'000)));
    ASSERT_TRUE(shown);
    int changes = 0;
    // Counts signals, so the test can tell a card that announces its expiry from one that merely
    // answers differently when asked.
    QObject::connect(shown.get(), &DecisionCard::changed, [&] { ++changes; });
    ASSERT_TRUE(shown->isActionable());
    // A numeric date and a time without seconds, in Chinese though the tests' locale is C.
    EXPECT_EQ(shown->deadlineText(), QStringLiteral("2026/1/1 09:01"));
    // One timer for every card and entry, armed at the earliest deadline.
    EXPECT_TRUE(Nembra::DecisionClock::of(w).armed());
    EXPECT_EQ(clock->pending(), 1);

    // One millisecond short of the deadline, where nothing may have changed yet.
    clock->advance(59'999);
    // Runs work queued on the event loop, so that a change announced too early would be counted
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->statusText(), QStringLiteral("待处理"));
    EXPECT_EQ(changes, 0);

    // Reaches the deadline exactly, at t0 + 60'000. The card counts as expired at that instant,
    // not one millisecond after it, and announces it once.
    clock->advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown->statusText(), QStringLiteral("已过期"));
    EXPECT_FALSE(shown->isActionable()); // the buttons go
    EXPECT_TRUE(shown->deadlineText().isEmpty());
    // A press that arrives after expiry must leave no trace, neither a submission under way nor an
    // attempt to retry.
    shown->allow();
    EXPECT_TRUE(w.submitting().isEmpty());
    EXPECT_TRUE(w.attempts().isEmpty());
}

TEST_F(DecisionCardTest, WithoutASessionAllowingChangesNothing)
{
    const std::unique_ptr<DecisionCard> shown = card(approval(QStringLiteral("shell"), QStringLiteral(R"("parameters":{"command":"ls"})")));
    ASSERT_TRUE(shown);
    // Removed only after the card exists, with a request that has no deadline, so the missing
    // session is what stops both presses.
    WorkspaceProbe::setSignedSession(w, std::optional<Nembra::LoginSession>());
    shown->allow();
    shown->deny();
    EXPECT_TRUE(w.submitting().isEmpty());
    EXPECT_TRUE(w.attempts().isEmpty());
    EXPECT_TRUE(w.submitted().isEmpty());
}

TEST_F(DecisionCardTest, TheResponderIsYouOrTheMembersID)
{
    // Both rounds use the same room and event id, so the second also depends on the newer content
    // being the one the card is made from.
    for (const auto& [member, expected] :
         {std::pair{me, QStringLiteral("指定答复人 · 你")}, std::pair{QStringLiteral("@ann:hs"), QStringLiteral("指定答复人 · @ann:hs")}}) {
        SCOPED_TRACE(member.toStdString());
        const std::unique_ptr<DecisionCard> shown =
            card(question(QStringLiteral(R"([{"id":"a","question":"继续吗？"}])"), QStringLiteral(R"("requested_of":"%1")").arg(member)));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->responder(), expected);
    }
}

// Question a takes a single choice of x or y, and question b takes several of p and q. The toggle
// and submit tests below rely on these ids.
const QString twoQuestions = QStringLiteral(
    R"([{"id":"a","question":"先做哪个？","options":[{"id":"x","label":"构建"},{"id":"y","label":"部署"}]},)"
    R"({"id":"b","question":"还要哪些？","multi_select":true,"options":[{"id":"p","label":"日志"},{"id":"q","label":"报告"}]}])");

// Asks the card about each listed option only, so an id missing from the list goes unnoticed;
// callers pass every option they want ruled out.
QSet<QString> chosen(const DecisionCard& card, const QString& question, const QStringList& options)
{
    QSet<QString> set;
    for (const QString& option : options) {
        if (card.chosen(question, option))
            set.insert(option);
    }
    return set;
}

TEST_F(DecisionCardTest, SingleChoiceReplacesAndClearsMultipleChoiceToggles)
{
    const std::unique_ptr<DecisionCard> shown = card(question(twoQuestions));
    ASSERT_TRUE(shown);
    const QStringList single{QStringLiteral("x"), QStringLiteral("y")};
    const QStringList multiple{QStringLiteral("p"), QStringLiteral("q")};
    shown->toggle(QStringLiteral("a"), QStringLiteral("x"));
    // Choosing y drops x, since question a holds one option at a time. Toggling y once more then
    // leaves it with none.
    shown->toggle(QStringLiteral("a"), QStringLiteral("y"));
    EXPECT_EQ(chosen(*shown, QStringLiteral("a"), single), QSet<QString>{QStringLiteral("y")});
    shown->toggle(QStringLiteral("a"), QStringLiteral("y"));
    EXPECT_TRUE(chosen(*shown, QStringLiteral("a"), single).isEmpty());

    shown->toggle(QStringLiteral("b"), QStringLiteral("p"));
    shown->toggle(QStringLiteral("b"), QStringLiteral("q"));
    EXPECT_EQ(chosen(*shown, QStringLiteral("b"), multiple), (QSet<QString>{QStringLiteral("p"), QStringLiteral("q")}));
    shown->toggle(QStringLiteral("b"), QStringLiteral("p"));
    EXPECT_EQ(chosen(*shown, QStringLiteral("b"), multiple), QSet<QString>{QStringLiteral("q")});
    // An option of another question, or none at all, is not taken.
    shown->toggle(QStringLiteral("a"), QStringLiteral("q"));
    // There is no question c, so the toggle must not create an entry for it.
    shown->toggle(QStringLiteral("c"), QStringLiteral("x"));
    EXPECT_TRUE(chosen(*shown, QStringLiteral("a"), multiple + single).isEmpty());
    // Looks in the stored draft rather than asking the card, so a stray entry would be found even
    // if the card ignored it.
    EXPECT_FALSE(w.questionDrafts().value(shown->key()).selected.contains(QStringLiteral("c")));
}

// Both maps are keyed by question id: the chosen option ids and the typed text. The last field is
// whether the form may then be submitted.
struct Enabling {
    const char* name;
    QHash<QString, QSet<QString>> selected;
    QHash<QString, QString> custom;
    bool enabled;
};

class QuestionFormEnabling : public ::testing::TestWithParam<Enabling>, protected CardFixture {};

// The drafts are written directly, as a draft restored from elsewhere may hold anything.
TEST_P(QuestionFormEnabling, FollowsTheResponseRules)
{
    const Enabling& c = GetParam();
    const std::unique_ptr<DecisionCard> shown = card(question(twoQuestions));
    ASSERT_TRUE(shown);
    // Stored under the card's own key, which is where the card looks for its draft. Going around
    // toggle() allows states it would refuse, such as two options on a single choice.
    w.editQuestionDrafts([&](QHash<QString, Nembra::QuestionDraft>& drafts) {
        drafts.insert(shown->key(), Nembra::QuestionDraft{c.selected, c.custom});
    });
    EXPECT_EQ(shown->canSubmit(), c.enabled);
}

using Choices = QHash<QString, QSet<QString>>;
using Texts = QHash<QString, QString>;

// Every question needs an answer: known options, or text that is not blank. Blank includes the
// ideographic and no-break spaces as well as a newline. Option z does not exist in question b and
// blocks submitting, as do x and y together on the single choice, while p and q together are fine
// on b.
INSTANTIATE_TEST_SUITE_P(
    Table, QuestionFormEnabling,
    ::testing::Values(
        Enabling{"nothing", {}, {}, false},
        Enabling{"oneQuestionOpen", Choices{{QStringLiteral("a"), {QStringLiteral("x")}}}, {}, false},
        Enabling{"bothChosen", Choices{{QStringLiteral("a"), {QStringLiteral("x")}}, {QStringLiteral("b"), {QStringLiteral("p")}}}, {}, true},
        Enabling{"textStandsForAChoice", Choices{{QStringLiteral("a"), {QStringLiteral("x")}}},
                 Texts{{QStringLiteral("b"), QStringLiteral("都不要")}}, true},
        Enabling{"blankText", Choices{{QStringLiteral("a"), {QStringLiteral("x")}}},
                 Texts{{QStringLiteral("b"), QStringLiteral(" \u3000\u00A0\n")}}, false},
        Enabling{"unknownOption", Choices{{QStringLiteral("a"), {QStringLiteral("x")}}, {QStringLiteral("b"), {QStringLiteral("z")}}}, {}, false},
        Enabling{"twoOnSingleChoice",
                 Choices{{QStringLiteral("a"), {QStringLiteral("x"), QStringLiteral("y")}}, {QStringLiteral("b"), {QStringLiteral("p")}}}, {}, false},
        Enabling{"twoOnMultipleChoice",
                 Choices{{QStringLiteral("a"), {QStringLiteral("x")}}, {QStringLiteral("b"), {QStringLiteral("p"), QStringLiteral("q")}}}, {}, true}),
    [](const ::testing::TestParamInfo<Enabling>& info) { return std::string(info.param.name); });

// A clock whose timers are late, as after the machine slept: time moves but nothing has fired yet.
class LateTimers : public Nembra::Clock {
public:
    QDateTime now() const override { return time; }
    // Returns a real but empty object, so the caller gets a timer handle to hold while the
    // callback is dropped and never runs.
    std::unique_ptr<QObject> singleShot(const QDateTime&, std::function<void()>) override { return std::make_unique<QObject>(); }
    QDateTime time = QDateTime::fromMSecsSinceEpoch(t0, QTimeZone::utc());
};

TEST_F(DecisionCardTest, SubmittingChecksTheDeadlineAgainAtThePress)
{
    const auto late = std::make_shared<LateTimers>();
    // Replaces the fixture's clock before the card is made, so the card's deadline is never armed
    // on a timer that works.
    w.setClock(late);
    const std::unique_ptr<DecisionCard> shown =
        card(question(twoQuestions, QStringLiteral(R"("expires_at":%1)").arg(t0 + 1000)));
    ASSERT_TRUE(shown);
    shown->toggle(QStringLiteral("a"), QStringLiteral("x"));
    shown->toggle(QStringLiteral("b"), QStringLiteral("p"));
    ASSERT_TRUE(shown->canSubmit());
    // Moves to the deadline itself, t0 + 1000, with no timer to tell the card.
    late->time = late->time.addMSecs(1000);
    // The form was submittable a moment ago, so only a fresh comparison with the clock inside this
    // call can stop the answer.
    shown->submitAnswer();
    EXPECT_TRUE(w.submitting().isEmpty());
    EXPECT_TRUE(w.attempts().isEmpty());
}

TEST_F(DecisionCardTest, WhileSendingTheFormTakesNoChange)
{
    const std::unique_ptr<DecisionCard> shown = card(question(twoQuestions));
    ASSERT_TRUE(shown);
    shown->toggle(QStringLiteral("a"), QStringLiteral("x"));
    // Set after the choice of x, so the draft holds a value that a later edit could overwrite.
    WorkspaceProbe::setSubmitting(w, QSet<QString>{shown->key()});
    ASSERT_TRUE(shown->sending());
    // The form stays visible while sending, but it cannot be submitted again.
    EXPECT_TRUE(shown->formShown());
    EXPECT_FALSE(shown->canSubmit());
    shown->toggle(QStringLiteral("a"), QStringLiteral("y"));
    shown->setCustom(QStringLiteral("b"), QStringLiteral("晚点"));
    // The draft still holds x alone: the toggle to y was dropped, and the text for b was not
    // stored either. What the user sees therefore stays the same as when sending began.
    EXPECT_EQ(w.questionDrafts().value(shown->key()).selected.value(QStringLiteral("a")), QSet<QString>{QStringLiteral("x")});
    EXPECT_TRUE(w.questionDrafts().value(shown->key()).custom.isEmpty());
}

} // namespace
