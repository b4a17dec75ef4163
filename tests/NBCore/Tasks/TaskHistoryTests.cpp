// The task-history toolkit: labelled events of a task and its nodes, the chains of rejected attempts,
// and node metadata fetched at most four requests at a time.
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Tasks/TaskAttempt.h"
#include "NBCore/Tasks/TaskEvent.h"
#include "NBCore/Tasks/TaskOutputRequests.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::Reply;
using NBTest::jsonObject;

namespace {

// Flattens each event to "id label", plus "|note" when a note is set, so one string list checks
// order, identity and wording together. An empty note that was set would still show as a trailing
// bar, unlike an absent one.
QStringList shown(const QList<TaskEvent>& events)
{
    QStringList result;
    for (const TaskEvent& event : events)
        result.append(event.id() + u' ' + event.label + (event.note ? u'|' + *event.note : QString()));
    return result;
}

// Keeps the order of the attempts, so comparisons also check that the newest link of a chain comes
// first.
QStringList ids(const QList<TaskAttempt>& attempts)
{
    QStringList result;
    for (const TaskAttempt& attempt : attempts)
        result.append(attempt.id);
    return result;
}

// A rejected execution attempt record under `id`, replacing `previous`.
QString attempt(const QString& id, const QString& previous = {}, const QString& extra = {})
{
    // `extra` goes in last, just before the closing brace, and starts with its own comma. A case
    // can repeat a key there, such as "status", and relies on the later value winning over the
    // default.
    return QStringLiteral(R"("%1":{"task_id":"%1","task_kind":"execution","status":"revision","assigned_to":"coder",)"
                          R"("submission_id":"s-%1","review_id":"r-%1","revision_of":"%2"%3})")
        .arg(id, previous, extra);
}

// `tasks` holds comma-separated objects without the brackets, while each entry of `attempts` is a
// whole "id":{...} pair as made by attempt().
JSONObject detail(const QString& tasks, const QStringList& attempts)
{
    return jsonObject(QStringLiteral(R"({"tasks":[%1],"task_attempts":{%2}})").arg(tasks, attempts.join(u',')).toUtf8().constData());
}

} // namespace

// Expected lists run from newest to oldest. The number after the slash is the entry's index in
// "history"; -1 marks an event made from created_at and -2 one made from completed_at.
TEST(TaskEventTimeline, LabelsNotesAndFallbacks)
{
    struct Case {
        const char* name;
        const char* record;
        QStringList events;
    };
    // The label depends on state and action together: "blocked" under review_task reads as a
    // failed review, but alone takes the plain stage label. In the first case the history already
    // holds a creation and a completion, so created_at and completed_at add no events.
    const QList<Case> cases{
        {"labels by action and state",
         R"({"history":[{"ts":1000,"action":"create_task"},{"ts":2000,"action":"report_progress"},
             {"ts":3000,"action":"request_attention"},{"ts":4000,"from":"running","to":"running"},
             {"ts":5000,"from":"assigned","to":"running"},{"ts":6000,"to":"prepared"},{"ts":7000,"to":"submitted"},
             {"ts":8000,"to":"blocked","action":"review_task"},{"ts":9000,"to":"revision"},
             {"ts":10000,"to":"completed","action":"review_task"},{"ts":11000,"from":"running"},{"ts":12000,"to":"failed"},
             {"ts":13000,"to":"blocked"}],"created_at":500,"completed_at":20000})",
         {"/12 " + TaskStage::label(u"blocked"), "/11 " + TaskStage::label(u"failed"), "/10 任务更新", "/9 验收通过",
          "/8 要求返工", "/7 验收未通过 · 阻塞", "/6 提交结果", "/5 准备执行", "/4 开始执行", "/3 更新执行状态", "/2 请求协助",
          "/1 汇报进度", "/0 任务创建"}},
        {"fallbacks only", R"({"created_at":"2024-03-01T08:30:00Z","completed_at":"2024-03-02T08:30:00Z"})",
         {"/-2 已完成", "/-1 任务创建"}},
        {"an unusable time is skipped and keeps its place",
         R"({"history":[{"ts":"soon","action":"report_progress"},{"ts":0},{"ts":3000,"action":"report_progress"}]})",
         {"/2 汇报进度"}},
        {"amend notes and the state rule",
         R"({"history":[{"ts":1000,"action":"amend: 补充接口说明 \n"},{"ts":2000,"action":"amend:x","from":"a","to":"running"}]})",
         {"/1 开始执行|x", "/0 补充任务|补充接口说明"}},
        {"a cancellation takes the record's reason, a misspelt one does not",
         R"({"cancel_reason":"需求取消","history":[{"ts":1000,"to":"cancelled","note":""},{"ts":2000,"to":"canceled"}]})",
         {"/1 " + TaskStage::label(u"canceled"), "/0 " + TaskStage::label(u"cancelled") + "|需求取消"}},
        {"sequence decides equal times, bad ones count as their place",
         R"({"history":[{"ts":1000,"seq":5,"action":"report_progress"},{"ts":1000,"seq":2.5,"action":"request_attention"},
             {"ts":1000,"seq":-3,"action":"create_task"},{"ts":1000,"seq":"9","to":"prepared"},
             {"ts":1000,"seq":1e300,"to":"submitted"}]})",
         // 1e300 is past 2^63: place 5 ties with seq 5, and the later place wins.
         {"/4 提交结果", "/0 汇报进度", "/3 准备执行", "/2 任务创建", "/1 请求协助"}},
        {"a completed entry needs no completion event, a created one no creation event",
         R"({"created_at":100,"completed_at":9000,"history":[{"ts":1000,"action":"task_created"},{"ts":2000,"to":"completed","action":"x"}]})",
         {"/1 " + TaskStage::label(u"completed"), "/0 任务创建"}},
    };
    // No nodes are passed, so the ids have nothing before the slash.
    for (const Case& c : cases)
        EXPECT_EQ(shown(TaskEvent::timeline(jsonObject(c.record), {})), c.events) << c.name;
}

// Four of the five events test the merge around one time: three share 2000 ms, and the order among
// them must be the task itself, then node a, then node b.
TEST(TaskEventTimeline, MergesTheTaskAndItsNodesByTime)
{
    const JSONObject root = jsonObject(R"({"history":[{"ts":2000,"action":"report_progress","actor":"coder"},{"ts":1000,"to":"running"}]})");
    // A QHash has no dependable order, so the expected a before b has to come from the sorting and
    // not from the order of insertion.
    const QHash<QString, JSONObject> nodes{
        {"b", jsonObject(R"({"history":[{"ts":2000,"action":"report_progress"}],"completed_at":3000})")},
        {"a", jsonObject(R"({"history":[{"ts":2000,"action":"request_attention"}]})")}};
    const QList<TaskEvent> events = TaskEvent::timeline(root, nodes);
    EXPECT_EQ(shown(events), (QStringList{"b/-2 已完成", "/0 汇报进度", "a/0 请求协助", "b/0 汇报进度", "/1 开始执行"}));
    EXPECT_EQ(events[1].actor, QStringLiteral("coder"));
    EXPECT_EQ(events[2].actor, std::nullopt);
    // Event times are in seconds: the completed_at of 3000 ms becomes 3.0.
    EXPECT_DOUBLE_EQ(events[0].time, 3.0);
    EXPECT_TRUE(TaskEvent::timeline({}, {}).isEmpty());
}

// A chain starts at a current task's revision_of and follows the same field from attempt to
// attempt. It stops at the first record that does not qualify, and what lies behind that record is
// not listed either.
TEST(TaskAttemptHistory, ChainsEndAtBadLinksSeenIdsAndCycles)
{
    struct Case {
        const char* name;
        JSONObject root;
        QSet<QString> current;
        QStringList attempts;
    };
    // The usual starting point: current task B, which replaced the rejected attempt A1.
    const QString b = R"({"task_id":"B","revision_of":"A1"})";
    // In the cycle case B leads to A1, A1 to A2, and A2 back to A1, which was already seen, so the
    // walk ends with two attempts. The shared case has B and C both pointing at A1; the second
    // walk finds it seen and adds nothing.
    const QList<Case> cases{
        {"a chain backwards", detail(b, {attempt("A1", "A0"), attempt("A0")}), {"B"}, {"A1", "A0"}},
        {"no tasks array", jsonObject(R"({"tasks":{},"task_attempts":{}})"), {"B"}, {}},
        {"a task not asked for", detail(b, {attempt("A1")}), {"C"}, {}},
        {"a completed attempt ends the chain", detail(b, {attempt("A1", "A0", R"(,"status":"completed")"), attempt("A0")}), {"B"}, {}},
        {"an empty review ends it", detail(b, {attempt("A1", "A0", R"(,"review_id":"")"), attempt("A0")}), {"B"}, {}},
        {"another kind ends it", detail(b, {attempt("A1", "", R"(,"task_kind":"review")")}), {"B"}, {}},
        {"a key that is not the record's id", detail(R"({"task_id":"B","revision_of":"X"})", {attempt("A1").replace("\"A1\":", "\"X\":")}), {"B"}, {}},
        {"an unsafe id", detail(R"({"task_id":"B","revision_of":"a b"})", {attempt("a b")}), {"B"}, {}},
        {"a link to another task of the list", detail(b + R"(,{"task_id":"A1"})", {attempt("A1")}), {"B"}, {}},
        {"a shared attempt is listed once",
         detail(b + R"(,{"task_id":"C","revision_of":"A1"})", {attempt("A1", "A0"), attempt("A0")}), {"B", "C"}, {"A1", "A0"}},
        {"a cycle ends", detail(b, {attempt("A1", "A2"), attempt("A2", "A1")}), {"B"}, {"A1", "A2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(TaskAttempt::history(c.root, c.current)), c.attempts) << c.name;
    // attempt() writes no title, so this checks the text that stands in for one.
    const QList<TaskAttempt> untitled = TaskAttempt::history(detail(b, {attempt("A1")}), {"B"});
    ASSERT_EQ(untitled.size(), 1);
    EXPECT_EQ(untitled[0].title, QStringLiteral("历史执行"));
}

// A fetched record belongs to an attempt when its ids, state and review agree with what the task
// detail said, and its project, main task, team and parent fit the board task.
TEST(TaskAttemptHistory, MatchesOnlyTheAttemptsOwnRecord)
{
    const TaskAttempt a = TaskAttempt::history(detail(R"({"task_id":"B","revision_of":"A1"})", {attempt("A1")}), {"B"}).first();
    const BoardTask task{"t/p/M", "M", "p", std::nullopt, "", "", "", unassignedText(), std::nullopt, std::nullopt};
    // The submission and review ids follow attempt("A1"), which writes s-A1 and r-A1. The %1
    // before the closing brace takes the one field a case adds.
    const QString good = R"({"task_id":"A1","task_kind":"execution","main_task_id":"M","project_id":"p","revision_of":"",)"
                         R"("status":"revision","assigned_to":"coder","submission_id":"s-A1",)"
                         R"("review":{"submission_id":"s-A1","review_id":"r-A1","verdict":"fail"}%1})";
    struct Case {
        const char* name;
        QString extra;
        bool matches;
    };
    // The board task has no team, so a record naming one is refused. A parent is accepted when it
    // is the main task M itself, but not when it is Q.
    const QList<Case> cases{{"the record", "", true},
                            {"a team the task lacks", R"(,"team_id":"t")", false},
                            {"another parent", R"(,"parent_task_id":"Q")", false},
                            {"its own parent", R"(,"parent_task_id":"M")", true}};
    for (const Case& c : cases)
        EXPECT_EQ(a.matches(jsonObject(good.arg(c.extra).toUtf8().constData()), task), c.matches) << c.name;
    // The replacement works on a copy and leaves `good` as it was. With a verdict of "pass" the
    // record no longer describes a rejected attempt.
    EXPECT_FALSE(a.matches(jsonObject(QString(good).replace("fail", "pass").arg(QString()).toUtf8().constData()), task));
    EXPECT_FALSE(a.matches(jsonObject(R"({"task_id":"A1","task_kind":"execution","main_task_id":"M"})"), task));
}

// Members are built in the order they are declared, and `account` calls server.origin(), so
// `server` must stay above it.
class NodeHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }
    NBFixture::FixtureServer server;
    APIClient client;
    AccountSession account{ServerAddress(server.origin() + "/hs"), ServerAddress(server.origin()), "secret", "@a:hs"};
    BoardTask task{"t/p/M", "M", "p", QStringLiteral("t"), "", "", "", unassignedText(), std::nullopt, std::nullopt};
};

TEST_F(NodeHistory, NeverHasMoreThanFourRequestsUnderWayAndKeepsWhatArrived)
{
    // Three of the ten nodes must drop out: n3 answers with an error, n5 names a team other than
    // the task's, and n7 gets a record without the fields its known attempt requires. None of them
    // may spoil the rest.
    server.route("GET", "/api/v1/tasks/*", [](const NBFixture::RecordedRequest& request) {
        // A path such as /api/v1/tasks/n3/meta starts with a slash, so section 0 is empty and the
        // node id is section 4.
        const QString node = QString::fromUtf8(request.path).section(u'/', 4, 4);
        Reply reply = node == u"n3" ? Reply::json(500, R"({"error":"down"})")
                      : node == u"n5" ? Reply::json(200, R"({"task_id":"n5","team_id":"other"})")
                                      : Reply::json(200, QStringLiteral(R"({"task_id":"%1","main_task_id":"M"})").arg(node).toUtf8());
        // Held replies keep their requests open at the server, which is what makes the number
        // under way countable.
        reply.held = true;
        return reply;
    });
    QStringList ids;
    for (int i = 0; i < 10; ++i)
        ids.append(QStringLiteral("n%1").arg(i));
    // A repeated id, giving eleven entries but ten distinct nodes.
    ids.append(QStringLiteral("n0"));
    // The attempt "n7" is known, and its record does not match it.
    const QList<TaskAttempt> attempts =
        TaskAttempt::history(detail(R"({"task_id":"n8","revision_of":"n7"})", {attempt("n7")}), {"n8"});
    // The task is not waited for here, because the loop below has to release replies while it is
    // still running.
    auto history = TaskOutputs::nodeHistory(client, account, task, ids, attempts);
    // Replies wait until released: the requests waiting at the server are at most the ones under way.
    qsizetype most = 0;
    while (!history.isReady()) {
        // Requests and replies move only while an event loop runs, so each round lets it turn for
        // 40 ms before counting.
        QEventLoop pause;
        QTimer::singleShot(40, &pause, &QEventLoop::quit);
        pause.exec();
        qsizetype underWay = 0;
        for (int i = 0; i < 10; ++i)
            underWay += server.waiting(QStringLiteral("/api/v1/tasks/n%1/meta").arg(i).toUtf8());
        // The count must be taken before the release, which empties the queue. Ten requests at
        // four a time need at least three rounds.
        most = std::max(most, underWay);
        server.releaseHeld();
    }
    const QHash<QString, JSONObject> records = NBTest::waitFor(std::move(history));
    QStringList kept = records.keys();
    // Hash keys come in no fixed order, so they are sorted before the comparison.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"n0", "n1", "n2", "n4", "n6", "n8", "n9"}));
    EXPECT_EQ(server.requestCount(), 10) << "each distinct id once";
    // An exact four also shows that the requests do overlap; fetching one by one would give 1.
    EXPECT_EQ(most, 4);
}
