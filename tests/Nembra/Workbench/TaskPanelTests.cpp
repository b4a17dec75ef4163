// A task's detail panel against the fixture deployment: which requests each kind of task makes, one at a
// time, the error lines, overlapping loads, and the overview's sections.
#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Links/DesktopServices.h"
#include "Nembra/Workbench/TaskPanel.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "tests/Nembra/Workspace/SyncFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

// The rich text of a section's Markdown rows, a line each.
QString richOf(const QVariantMap& section)
{
    // A section without rows gives an empty string, because a missing value converts to an empty
    // list.
    QStringList lines;
    for (const QVariant& row : section.value("rows").toList())
        lines.append(row.toMap().value("rich").toString());
    return lines.join(u'\n');
}

WorkItemRecord record(const char* row)
{
    return WorkItemRecord(NBTest::jsonObject(row));
}

// The fixture base is built before the workspace member, so signedIn() and account() can be used
// in the initializer. On teardown the workspace goes first, while the server it talks to still
// exists.
class TaskPanelTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    TaskPanelTest() : workspace(signedIn(account(), false)) {}

    // The controller paths the panel asked for, in order.
    QStringList asked() const
    {
        // The prefix "/api/v1/" is eight characters long, so "/api/v1/tasks/k" is recorded as
        // "tasks/k". Requests outside that prefix are left out.
        QStringList paths;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.path.startsWith("/api/v1/"))
                paths.append(QString::fromUtf8(request.path.mid(8)));
        }
        return paths;
    }
    // Opens a panel and waits until its first load has ended. The request log is emptied
    // beforehand, because construction alone starts the load and asked() should then list this
    // panel's requests only. A timeout is reported as a failure, but the panel is still returned.
    std::unique_ptr<TaskPanel> open(const WorkItemRecord& item)
    {
        server.clearRequests();
        auto panel = std::make_unique<TaskPanel>(workspace.get(), item);
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); }));
        return panel;
    }
    // Picks the sections of one kind in display order. A section with a body reads "title|body"
    // and one without reads just "title", so "结果状态|ok" checks both parts in one string.
    QStringList kinds(const TaskPanel& panel, const QString& kind) const
    {
        QStringList titles;
        for (const QVariant& section : panel.sections()) {
            const QVariantMap map = section.toMap();
            if (map.value("kind") == kind)
                titles.append(map.value("title").toString() + (map.value("body").toString().isEmpty() ? QString() : u'|' + map.value("body").toString()));
        }
        return titles;
    }

    // Panels take this as a raw pointer, so each panel has to be gone before the workspace is.
    // Local panels in a test body meet that.
    std::unique_ptr<Workspace> workspace;
};

} // namespace

TEST_F(TaskPanelTest, EachKindOfTaskLoadsItsOwnSteps)
{
    server.reply("GET", "/api/v1/task-rooms/!r:x/archive", Reply::json(200, R"({"archived":false,"can_delete":true})"));
    auto summary = open(record(R"({"task_id":"p","team_id":"t","project_id":"p","task_kind":"project-summary","room_id":"!r:x"})"));
    // A project summary asks for the room's permissions and nothing else; its detail is filled
    // from the row it was opened with.
    EXPECT_EQ(asked(), QStringList{"task-rooms/!r:x/archive"});
    EXPECT_EQ(summary->detail().string(u"task_id"), QStringLiteral("p"));
    EXPECT_TRUE(summary->permissions().isTrue(u"can_delete"));

    // The reply names another task than the one asked for. Such a reply counts as unrecognisable
    // even with status 200, so the panel must not show "running" from it.
    server.reply("GET", "/api/v1/projects/p/tasks/n", Reply::json(200, R"({"task_id":"other","project_id":"p","status":"running"})"));
    auto node = open(record(R"({"task_id":"n","team_id":"t","project_id":"p","task_kind":"workflow","room_id":"!r:x",
                                "result_path":"out/a.md","status":"pending"})"));
    EXPECT_EQ(asked(), (QStringList{"task-rooms/!r:x/archive", "projects/p/tasks/n"}));
    EXPECT_EQ(node->errors(), QStringList{"项目节点 · 服务返回了无法识别的响应。"});
    EXPECT_TRUE(node->detail().isEmpty());
    // With the detail refused, the status still comes from the row, and the result file below does
    // as well.
    EXPECT_EQ(node->meta().string(u"status"), QStringLiteral("pending"));
    ASSERT_EQ(node->files().size(), 1);
    EXPECT_EQ(node->files()[0].path, QStringLiteral("out/a.md"));

    server.reply("GET", "/api/v1/projects/p/tasks/n", Reply::json(200, R"({"task_id":"n","project_id":"p","status":"running"})"));
    node->retry();
    // Waiting for a filled detail as well keeps the checks below from running against the empty
    // one left by the failed load.
    ASSERT_TRUE(waitUntil([&] { return !node->loading() && !node->detail().isEmpty(); }));
    EXPECT_EQ(node->detail().string(u"status"), QStringLiteral("running"));
    // The second reply carries no result_path, so this value can only come from the row: the reply
    // is laid over the row and does not replace it.
    EXPECT_EQ(node->detail().string(u"result_path"), QStringLiteral("out/a.md"));
    // A load that succeeds must also clear the error line of the one before it.
    EXPECT_TRUE(node->errors().isEmpty());
}

TEST_F(TaskPanelTest, EveryFailedStepLeavesItsLineInOrder)
{
    // Four different failures, one for each step: a server error, a well-formed reply for team
    // "other" where the row says "t", an expired login, and a body that is not JSON. No failure
    // stops the later steps, so all four requests are still made.
    server.reply("GET", "/api/v1/task-rooms/!r:x/archive", Reply::json(500, R"({"error":"a"})"));
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"other"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(401, R"({"error":"expired"})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::text(200, "not json"));
    auto panel = open(record(R"({"task_id":"k","team_id":"t","room_id":"!r:x"})"));
    EXPECT_EQ(asked(), (QStringList{"task-rooms/!r:x/archive", "tasks/k", "tasks/k/meta", "tasks/k/files"}));
    ASSERT_EQ(panel->errors().size(), 4);
    // Only the start is compared here and for the files line, since what follows the fixed part is
    // not what this test is about.
    EXPECT_TRUE(panel->errors()[0].startsWith(QStringLiteral("房间权限 · 请求失败（500）")));
    EXPECT_EQ(panel->errors()[1], QStringLiteral("概要 · 服务返回了无法识别的响应。"));
    EXPECT_EQ(panel->errors()[2], QStringLiteral("事件 · 登录已失效，请退出后重新登录。"));
    EXPECT_TRUE(panel->errors()[3].startsWith(QStringLiteral("产物 · ")));
}

// The first load hangs on its permission request while a second one starts and finishes. Results
// of the first must be dropped when they arrive, or the panel would go back to older data.
TEST_F(TaskPanelTest, AnOvertakenLoadNeverOverwritesTheNewerOne)
{
    server.replies("GET", "/api/v1/task-rooms/!r:x/archive",
                   {[] {
                        Reply slow = Reply::json(200, R"({"archived":true,"first":true})");
                        slow.delay = std::chrono::milliseconds(400);
                        return slow;
                    }(),
                    Reply::json(200, R"({"archived":false,"second":true})")});
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"t","spec":"新"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({"history":[]})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    // The panel is built directly because open() would wait for the load to end, and the overlap
    // needs it still running.
    TaskPanel panel(workspace.get(), record(R"({"task_id":"k","team_id":"t","room_id":"!r:x"})"));
    // Without this wait the retry might start before the slow request has reached the server, and
    // the newer load would then receive the slow reply.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    panel.retry();
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
    // The slow reply takes 400 ms; waiting 600 ms more gives it time to arrive, so an overwrite
    // would be visible to the checks below.
    QTest::qWait(600);
    EXPECT_TRUE(panel.permissions().isTrue(u"second"));
    EXPECT_FALSE(panel.permissions().contains(u"first"));
    EXPECT_EQ(panel.detail().string(u"spec"), QStringLiteral("新"));
}

TEST_F(TaskPanelTest, OverviewSections)
{
    struct Case {
        const char* name;
        const char* row;
        // The inner task object; the loop wraps it as {"task": ...} before serving it.
        QByteArray task;
        QByteArray meta;
        QStringList lines;
        QStringList notices;
        QStringList results;
        // No value means the description is not shown at all, while an empty string means it is
        // shown with empty text.
        std::optional<QString> description;
    };
    // In the first case the task's null summary hides the "meta" one, so the status is the only
    // result, and 08:00 to 10:00 gives two hours. The second takes the description from the note
    // inside the spec and keeps a cancellation line although no reason is given. A running task's
    // span ends in "至今" and a failed one without an end in "结束时间未知". The numeric status 0 is a
    // real value and is shown as "0".
    const QList<Case> cases{
        {"a null spec, a null summary beating meta, the result_status fallback", R"({"task_id":"k","team_id":"t","status":"completed"})",
         R"({"id":"k","team":"t","spec":null,"summary":null})",
         R"({"summary":"meta","result_status":"ok","created_at":"2024-03-01T08:00:00Z","completed_at":"2024-03-01T10:00:00Z"})",
         {"t", "总耗时 · 2 小时 0 分 0 秒"}, {"2024-03-01T08:00:00Z → 2024-03-01T10:00:00Z"}, {"结果状态|ok"}, std::nullopt},
        {"a spec note, a cancellation without reason, the projection notice", R"({"task_id":"k","team_id":"t","status":"running"})",
         R"({"id":"k","team":"t","spec":{"note":"说明"},"cancellation":{},"cancellationProjection":"pending"})", R"({})",
         {"t", "取消原因 · "}, {}, {}, QStringLiteral("说明")},
        {"an empty spec is still shown, the time runs on", R"({"task_id":"k","team_id":"t","status":"running"})",
         R"({"id":"k","team":"t","spec":""})",
         R"({"created_at":"2024-03-01T08:00:00Z"})", {"t"}, {"2024-03-01T08:00:00Z → 至今"}, {}, QString()},
        {"a finished task without an end", R"({"task_id":"k","team_id":"t","status":"failed"})", R"({"id":"k","team":"t"})",
         R"({"created_at":"2024-03-01T08:00:00Z","resultStatus":0})", {"t"}, {"2024-03-01T08:00:00Z → 结束时间未知"},
         {"结果状态|0"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A later reply for the same path takes the place of the earlier one, so each case sees
        // its own task and meta.
        server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":)" + c.task + "}"));
        server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, c.meta));
        server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
        auto panel = open(record(c.row));
        EXPECT_EQ(kinds(*panel, "line"), c.lines) << c.name;
        QStringList notices = kinds(*panel, "notice");
        // The text of the cancellation projection is taken out here, which leaves only the time
        // span for the expected lists.
        notices.removeAll(description(CancellationProjection::Pending));
        EXPECT_EQ(notices, c.notices) << c.name;
        EXPECT_EQ(kinds(*panel, "result"), c.results) << c.name;
        // The description is told apart by its kind, and its "shown" flag is compared separately
        // from its text, so a hidden description and an empty one are not confused.
        for (const QVariant& section : panel->sections()) {
            const QVariantMap map = section.toMap();
            if (map.value("kind").toString() == u"description") {
                EXPECT_EQ(map.value("shown").toBool(), c.description.has_value()) << c.name;
                EXPECT_EQ(map.value("text").toString(), c.description.value_or(QString())) << c.name;
            }
        }
    }
}

TEST_F(TaskPanelTest, EventsSortBySequenceThenTime)
{
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"t"}})"));
    // The sequence may be a fraction, so 1.5 goes before 2 although the reply lists 2 first. The
    // string "junk" is not an object and is skipped.
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({"history":[{"seq":2,"ts":"a","action":"two"},
        {"ts":"c","action":"late","actor":"x","note":"n"},{"seq":1.5,"ts":"b","action":"half","from":"f","to":"t"},"junk"]})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    auto panel = open(record(R"({"task_id":"k","team_id":"t"})"));
    QStringList shown;
    for (const QVariant& event : panel->events())
        shown.append(event.toMap().value("title").toString() + u'|' + event.toMap().value("detail").toString());
    // The title joins action and actor with " · ", and the separator stays when there is no actor,
    // as in "half · ". The detail joins the time with whichever of from, to and note are present,
    // by two spaces.
    EXPECT_EQ(shown, (QStringList{"half · |b  f  t", "late · x|c  n", "two · |a"}));
}

TEST_F(TaskPanelTest, TracesLoadOnRequestAndKeepAnEarlierSuccess)
{
    // The path uses "root", the row's main task, and not the task "k" itself. The three replies
    // are served in turn: one without traces, one with a trace, and one failure.
    server.replies("GET", "/api/v1/tasks/root/traces",
                   {Reply::json(200, R"({"other":1})"), Reply::json(200, R"({"traces":[{"task_id":"k","observations":[{},{},"x"]}]})"),
                    Reply::json(503, R"({"error":"no"})")});
    auto panel = open(record(R"({"task_id":"k","team_id":"t","main_task_id":"root"})"));
    // The state already reads "loading" before loadTrace() has been called, so it cannot tell
    // whether a request is under way.
    EXPECT_EQ(panel->traceState(), QStringLiteral("loading"));
    panel->loadTrace();
    // A reply without a "traces" key still counts as a success with no rows.
    ASSERT_TRUE(waitUntil([&] { return panel->traceState() == u"rows"; }));
    EXPECT_TRUE(panel->traceRows().isEmpty());
    panel->loadTrace();
    // The state has been "rows" since the first load, so waiting for it would return at once; the
    // row count is what shows that the second reply has arrived.
    ASSERT_TRUE(waitUntil([&] { return panel->traceRows().size() == 1; }));
    // Of the three observations two are objects, and only these are counted.
    EXPECT_EQ(panel->traceRows()[0].toMap().value("title").toString(), QStringLiteral("k · 2 项"));
    panel->loadTrace();
    // The 503 sets the error text only. State and rows stay as the second load left them.
    ASSERT_TRUE(waitUntil([&] { return !panel->traceError().isEmpty(); }));
    EXPECT_EQ(panel->traceError(), QStringLiteral("Trace 暂不可用，请检查服务端可观测性配置。"));
    EXPECT_EQ(panel->traceState(), QStringLiteral("rows")) << "the earlier trace stays shown";

    auto summary = open(record(R"({"task_id":"p","team_id":"t","project_id":"p","task_kind":"project-summary"})"));
    EXPECT_FALSE(summary->traceShown());
}

namespace {

// Builds a row of team "t", in project "p" unless told otherwise. An empty project string stands
// for a task outside any project.
NBCore::JSONObject taskRow(const char* key, const char* kind, const char* status, const char* room, const char* project = "p")
{
    return NBCore::JSONObject{{QStringLiteral("task_id"), QString::fromLatin1(key)},
                              {QStringLiteral("team_id"), QStringLiteral("t")},
                              {QStringLiteral("project_id"), QString::fromLatin1(project)},
                              {QStringLiteral("task_kind"), QString::fromLatin1(kind)},
                              {QStringLiteral("status"), QString::fromLatin1(status)},
                              {QStringLiteral("room_id"), QString::fromLatin1(room)}};
}

QStringList keys(const QList<WorkItemRecord>& records)
{
    QStringList found;
    for (const WorkItemRecord& record : records)
        found.append(record.key());
    return found;
}

// What would have left the application.
struct FakeDesktop : DesktopServices {
    // Links in the order they were opened. Nothing reaches the system, and true is returned so the
    // caller sees a success.
    QList<QUrl> opened;
    bool openExternally(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    void copy(const QString&) override {}
};

} // namespace

TEST_F(TaskPanelTest, CancellationTargetsFollowTheRoomsArchiveStateAndTheProjectsNodes)
{
    struct Case {
        const char* name;
        NBCore::JSONObject item;
        QByteArray permissions;
        // Rooms that the workspace itself lists as archived, independent of what the permission
        // reply says. Either source is enough to rule a target out.
        QStringList archivedRooms;
        int level;
        QStringList targets;
    };
    // This task has no project, so the project rows set up below play no part in its targets.
    const NBCore::JSONObject main{{QStringLiteral("task_id"), QStringLiteral("k")}, {QStringLiteral("team_id"), QStringLiteral("t")},
                                  {QStringLiteral("task_kind"), QStringLiteral("main")}, {QStringLiteral("status"), QStringLiteral("in_progress")},
                                  {QStringLiteral("room_id"), QStringLiteral("!r:x")}};
    const NBCore::JSONObject summary = taskRow("p", "project-summary", "in_progress", "!r:x");
    // The summary case filters four nodes down to one: n2 is completed, n3 sits in the archived
    // room "!old:x", and q1 belongs to project "q", which leaves n1. Level 1 may cancel, whereas
    // level 2 with no team listed may not, although the task and its room are the same as in the
    // first case.
    const QList<Case> cases{
        {"an open room's running task", main, R"({"archived":false})", {}, 1, {"k"}},
        {"not allowed below the administrator level without a listed team", main, R"({"archived":false})", {}, 2, {}},
        {"a room the permission record calls archived", main, R"({"archived":true})", {}, 1, {}},
        {"a room the workspace lists as archived", main, R"({"archived":false})", {"!r:x"}, 1, {}},
        {"a project summary offers its cancellable nodes in open rooms", summary, R"({"archived":false})", {"!old:x"}, 1, {"n1"}},
        {"an archived project summary offers nothing", summary, R"({"archived":true})", {}, 1, {}},
    };
    // These replies are the same for all cases, so they are set once; only the permission reply
    // changes inside the loop.
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"t","kind":"main","status":"in_progress"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one workspace, so profile, archive list and tasks are set again each
        // time. Otherwise the archived room of one case would carry over into the next.
        WorkspaceProbe::setProfile(*workspace, NBCore::Profile{.name = QStringLiteral("demo"), .permissionLevel = c.level, .accessibleTeams = std::nullopt});
        QList<NBCore::JSONObject> archived;
        for (const QString& room : c.archivedRooms)
            archived.append(NBCore::JSONObject{{QStringLiteral("room_id"), room}});
        // An empty list is set as well, which clears the rooms of the case before.
        WorkspaceProbe::setArchived(*workspace, archived);
        WorkspaceProbe::setTasks(*workspace, QList<NBCore::JSONObject>{c.item, taskRow("n1", "workflow", "in_progress", "!r:x"),
                                              taskRow("n2", "workflow", "completed", "!r:x"),
                                              taskRow("n3", "workflow", "in_progress", "!old:x"),
                                              taskRow("q1", "workflow", "in_progress", "!r:x", "q")});
        server.reply("GET", "/api/v1/task-rooms/!r:x/archive", Reply::json(200, c.permissions));
        auto panel = open(WorkItemRecord(c.item));
        EXPECT_EQ(keys(panel->targets()), c.targets);
    }
}

// One row is changed step by step and handed to the same panel, so each step differs from the one
// before in a single respect, and the number of new loads shows whether that difference matters.
TEST_F(TaskPanelTest, AChangedStatusRoomOrArchiveStateLoadsAgainAndNothingElseDoes)
{
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"t"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    // The empty project makes the panel use the plain "tasks/k" path, which the counting below
    // relies on.
    NBCore::JSONObject row = taskRow("k", "main", "in_progress", "!r:x", "");
    auto panel = open(WorkItemRecord(row));
    // Runs a change and returns how many loads it caused, counted by requests for "tasks/k", which
    // a load makes once. The log is cleared first, so earlier loads do not count.
    const auto loadsAfter = [&](const std::function<void()>& change) {
        server.clearRequests();
        change();
        // A load may begin only once the event loop runs. The pause gives it the chance, so an
        // unwanted load is counted and a wanted one is not missed.
        QTest::qWait(50);
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); }));
        return asked().count(QStringLiteral("tasks/k"));
    };
    row.insert(QStringLiteral("title"), QStringLiteral("新标题"));
    EXPECT_EQ(loadsAfter([&] { panel->setItem(WorkItemRecord(row)); }), 0) << "a new title";
    // The title is taken over without a load, so skipping the requests must not mean ignoring the
    // record.
    EXPECT_EQ(panel->title(), QStringLiteral("新标题"));
    row.insert(QStringLiteral("status"), QStringLiteral("submitted"));
    EXPECT_EQ(loadsAfter([&] { panel->setItem(WorkItemRecord(row)); }), 1) << "a new status";
    row.insert(QStringLiteral("room_id"), QStringLiteral("!s:x"));
    EXPECT_EQ(loadsAfter([&] { panel->setItem(WorkItemRecord(row)); }), 1) << "a new room";
    // The reload has to ask about the new room; permissions of the former one would no longer
    // apply.
    EXPECT_EQ(asked().first(), QStringLiteral("task-rooms/!s:x/archive"));
    // The record itself stays the same here. The next setItem() has to notice that the workspace's
    // archive list has changed for the room.
    WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{NBCore::JSONObject{{QStringLiteral("room_id"), QStringLiteral("!s:x")}}});
    EXPECT_EQ(loadsAfter([&] { panel->setItem(WorkItemRecord(row)); }), 1) << "the room archived meanwhile";
    // The archive state seen by the last load must be remembered, or every later update would load
    // again.
    EXPECT_EQ(loadsAfter([&] { panel->setItem(WorkItemRecord(row)); }), 0) << "the same record again";
}

TEST_F(TaskPanelTest, ATraceMayStaySilentLongerThanTheWorkspacesIdleLimit)
{
    // A workspace whose own requests give up after 300 ms of silence.
    auto api = std::make_shared<NBCore::APIClient>(std::make_shared<NBCore::NetworkSession>(
        NBCore::NetworkSession::Limits{std::chrono::milliseconds(300), std::chrono::seconds(10)}));
    // The fixture's own workspace is not used here, because it is the network session behind the
    // client that carries the short limit.
    Workspace impatient(false, api, nullptr, SessionVault(keychain));
    WorkspaceProbe::setSignedSession(impatient, LoginSession{account(), std::nullopt});
    // A reply after 900 ms is three times the 300 ms limit, so a request under that limit fails,
    // and one that succeeds must have been given a longer one.
    const auto slow = [](const char* body) {
        Reply reply = Reply::json(200, body);
        reply.delay = std::chrono::milliseconds(900);
        return reply;
    };
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"t"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", slow(R"({})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    server.reply("GET", "/api/v1/tasks/k/traces", slow(R"({"traces":[{"task_id":"k","observations":[{}]}]})"));
    // Declared after the workspace it points to, so it is destroyed before it.
    TaskPanel panel(&impatient, record(R"({"task_id":"k","team_id":"t"})"));
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }, std::chrono::seconds(10)));
    // Only the meta reply is slow in this load. Its error line proves that the short limit is in
    // force, without which the trace result below would show nothing.
    ASSERT_EQ(panel.errors().size(), 1) << "the workspace's own limit holds for the other requests";
    EXPECT_TRUE(panel.errors()[0].startsWith(QStringLiteral("事件 · ")));
    panel.loadTrace();
    // Waits for the end of the load whether it succeeds or fails, so a failure shows up in the
    // checks below and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return panel.traceState() != u"loading"; }, std::chrono::seconds(10)));
    EXPECT_EQ(panel.traceError(), QString());
    EXPECT_EQ(panel.traceRows().size(), 1);
}

TEST_F(TaskPanelTest, TheDescriptionIsMarkdownAndItsLinksOpenOnlyOnTheWebOrByMail)
{
    // The \n in the spec are JSON escapes inside a raw literal, so they become line breaks only
    // when the reply is parsed. That gives a heading, a paragraph and a list item, hence three
    // rows.
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"t",
        "spec":"## 目标\n**粗体** <b>原样</b> ![图](http://127.0.0.1:1/x.png)\n- 一项"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    auto panel = open(record(R"({"task_id":"k","team_id":"t"})"));
    QString rich;
    qsizetype headings = 0;
    for (const QVariant& section : panel->sections()) {
        if (section.toMap().value("kind").toString() != u"description")
            continue;
        rich = richOf(section.toMap());
        const QVariantList rows = section.toMap().value("rows").toList();
        ASSERT_EQ(rows.size(), 3) << "one row per line";
        // Two "#" signs make level 2, which is shown at 18 points.
        EXPECT_EQ(rows[0].toMap().value("level").toInt(), 2);
        EXPECT_EQ(rows[0].toMap().value("pointSize").toInt(), 18);
        // The comparison adds one for a heading. The final count of 1 also proves that a
        // description section was found, since the loop would otherwise check nothing.
        headings += rows[0].toMap().value("level").toInt() > 0;
    }
    EXPECT_EQ(headings, 1);
    EXPECT_TRUE(rich.contains(QStringLiteral("<b>粗体</b>"))) << rich.toStdString();
    EXPECT_TRUE(rich.contains(QStringLiteral("&lt;b&gt;原样&lt;/b&gt;"))) << "raw HTML stays text";
    EXPECT_FALSE(rich.contains(QStringLiteral("<img"))) << "an image shows as its alt text and is never fetched";
    EXPECT_TRUE(rich.contains(QStringLiteral("•")));

    FakeDesktop desktop;
    // Replaces the process-wide desktop services with a local object, so the pointer has to be
    // taken back before this function returns.
    DesktopServices::install(&desktop);
    // The scheme is compared without regard to case, and only web and mail links get through. An
    // https link that carries a user name and password is refused despite its scheme.
    const struct {
        const char* link;
        bool opens;
    } links[]{{"HTTPS://EXAMPLE.COM/A", true}, {"http://example.com", true}, {"mailto:a@example.com", true},
              {"ftp://example.com/f", false}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
              {"https://user:pw@example.com", false}};
    for (const auto& link : links) {
        // Cleared for each link, so the size tells about this link alone.
        desktop.opened.clear();
        panel->openLink(QString::fromLatin1(link.link));
        EXPECT_EQ(desktop.opened.size(), link.opens ? 1 : 0) << link.link;
    }
    // The fake is a local variable; left installed, it would be a dangling pointer for later
    // tests.
    DesktopServices::install(nullptr);
}

TEST_F(TaskPanelTest, TheResultSummaryIsMarkdownAndTheOtherResultsStayPlain)
{
    // The raw string needs its own delimiter, because the link ends in )" inside the text and
    // would close a plain raw literal there.
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"json({"task":{"id":"k","team":"t",
        "summary":"**完成** <script>x</script> [文档](https://example.com/d)", "handoff":"**交给** 乙"}})json"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    auto panel = open(record(R"({"task_id":"k","team_id":"t"})"));
    // Results are kept by title, so the test does not depend on the order in which the sections
    // appear.
    QMap<QString, QVariantMap> results;
    for (const QVariant& section : panel->sections()) {
        const QVariantMap map = section.toMap();
        if (map.value("kind").toString() == u"result")
            results.insert(map.value("title").toString(), map);
    }
    // Checked before the lookup, since operator[] on a QMap that can be modified would insert an
    // empty entry for a missing title.
    ASSERT_TRUE(results.contains(QStringLiteral("结果摘要")));
    const QString rich = richOf(results[QStringLiteral("结果摘要")]);
    EXPECT_TRUE(rich.contains(QStringLiteral("<b>完成</b>"))) << rich.toStdString();
    EXPECT_TRUE(rich.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;"))) << "raw HTML stays text";
    EXPECT_FALSE(rich.contains(QStringLiteral("<script")));
    EXPECT_TRUE(rich.contains(QStringLiteral("href=\"https://example.com/d\""))) << rich.toStdString();
    ASSERT_TRUE(results.contains(QStringLiteral("交接")));
    // A plain result has no "rows" key at all, and its body keeps the asterisks as they were
    // written.
    EXPECT_FALSE(results[QStringLiteral("交接")].contains(QStringLiteral("rows")));
    EXPECT_EQ(results[QStringLiteral("交接")].value("body").toString(), QStringLiteral("**交给** 乙"));
}
