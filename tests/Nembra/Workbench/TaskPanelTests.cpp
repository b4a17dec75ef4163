// A task's detail panel against the fixture deployment: which requests each kind of task makes, one at a
// time, the error lines, overlapping loads, and the overview's sections.
#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Workbench/TaskPanel.h"
#include "tests/Nembra/Workspace/SyncFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

WorkItemRecord record(const char* row)
{
    return WorkItemRecord(NBTest::jsonObject(row));
}

class TaskPanelTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    TaskPanelTest() : workspace(signedIn(account(), false)) {}

    // The controller paths the panel asked for, in order.
    QStringList asked() const
    {
        QStringList paths;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.path.startsWith("/api/v1/"))
                paths.append(QString::fromUtf8(request.path.mid(8)));
        }
        return paths;
    }
    std::unique_ptr<TaskPanel> open(const WorkItemRecord& item)
    {
        server.clearRequests();
        auto panel = std::make_unique<TaskPanel>(workspace.get(), item);
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); }));
        return panel;
    }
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

    std::unique_ptr<Workspace> workspace;
};

} // namespace

TEST_F(TaskPanelTest, EachKindOfTaskLoadsItsOwnSteps)
{
    server.reply("GET", "/api/v1/task-rooms/!r:x/archive", Reply::json(200, R"({"archived":false,"can_delete":true})"));
    auto summary = open(record(R"({"task_id":"p","team_id":"t","project_id":"p","task_kind":"project-summary","room_id":"!r:x"})"));
    EXPECT_EQ(asked(), QStringList{"task-rooms/!r:x/archive"});
    EXPECT_EQ(summary->detail().string(u"task_id"), QStringLiteral("p"));
    EXPECT_TRUE(summary->permissions().isTrue(u"can_delete"));

    server.reply("GET", "/api/v1/projects/p/tasks/n", Reply::json(200, R"({"task_id":"other","project_id":"p","status":"running"})"));
    auto node = open(record(R"({"task_id":"n","team_id":"t","project_id":"p","task_kind":"workflow","room_id":"!r:x",
                                "result_path":"out/a.md","status":"pending"})"));
    EXPECT_EQ(asked(), (QStringList{"task-rooms/!r:x/archive", "projects/p/tasks/n"}));
    EXPECT_EQ(node->errors(), QStringList{"项目节点 · 服务返回了无法识别的响应。"});
    EXPECT_TRUE(node->detail().isEmpty());
    EXPECT_EQ(node->meta().string(u"status"), QStringLiteral("pending"));
    ASSERT_EQ(node->files().size(), 1);
    EXPECT_EQ(node->files()[0].path, QStringLiteral("out/a.md"));

    server.reply("GET", "/api/v1/projects/p/tasks/n", Reply::json(200, R"({"task_id":"n","project_id":"p","status":"running"})"));
    node->retry();
    ASSERT_TRUE(waitUntil([&] { return !node->loading() && !node->detail().isEmpty(); }));
    EXPECT_EQ(node->detail().string(u"status"), QStringLiteral("running"));
    EXPECT_EQ(node->detail().string(u"result_path"), QStringLiteral("out/a.md"));
    EXPECT_TRUE(node->errors().isEmpty());
}

TEST_F(TaskPanelTest, EveryFailedStepLeavesItsLineInOrder)
{
    server.reply("GET", "/api/v1/task-rooms/!r:x/archive", Reply::json(500, R"({"error":"a"})"));
    server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":{"id":"k","team":"other"}})"));
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(401, R"({"error":"expired"})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::text(200, "not json"));
    auto panel = open(record(R"({"task_id":"k","team_id":"t","room_id":"!r:x"})"));
    EXPECT_EQ(asked(), (QStringList{"task-rooms/!r:x/archive", "tasks/k", "tasks/k/meta", "tasks/k/files"}));
    ASSERT_EQ(panel->errors().size(), 4);
    EXPECT_TRUE(panel->errors()[0].startsWith(QStringLiteral("房间权限 · 请求失败（500）")));
    EXPECT_EQ(panel->errors()[1], QStringLiteral("概要 · 服务返回了无法识别的响应。"));
    EXPECT_EQ(panel->errors()[2], QStringLiteral("事件 · 登录已失效，请退出后重新登录。"));
    EXPECT_TRUE(panel->errors()[3].startsWith(QStringLiteral("产物 · ")));
}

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
    TaskPanel panel(workspace.get(), record(R"({"task_id":"k","team_id":"t","room_id":"!r:x"})"));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    panel.retry();
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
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
        QByteArray task;
        QByteArray meta;
        QStringList lines;
        QStringList notices;
        QStringList results;
        std::optional<QString> description;
    };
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
        server.reply("GET", "/api/v1/tasks/k", Reply::json(200, R"({"task":)" + c.task + "}"));
        server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, c.meta));
        server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
        auto panel = open(record(c.row));
        EXPECT_EQ(kinds(*panel, "line"), c.lines) << c.name;
        QStringList notices = kinds(*panel, "notice");
        notices.removeAll(description(CancellationProjection::Pending));
        EXPECT_EQ(notices, c.notices) << c.name;
        EXPECT_EQ(kinds(*panel, "result"), c.results) << c.name;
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
    server.reply("GET", "/api/v1/tasks/k/meta", Reply::json(200, R"({"history":[{"seq":2,"ts":"a","action":"two"},
        {"ts":"c","action":"late","actor":"x","note":"n"},{"seq":1.5,"ts":"b","action":"half","from":"f","to":"t"},"junk"]})"));
    server.reply("GET", "/api/v1/tasks/k/files", Reply::json(200, R"({"taskId":"k","files":[]})"));
    auto panel = open(record(R"({"task_id":"k","team_id":"t"})"));
    QStringList shown;
    for (const QVariant& event : panel->events())
        shown.append(event.toMap().value("title").toString() + u'|' + event.toMap().value("detail").toString());
    EXPECT_EQ(shown, (QStringList{"half · |b  f  t", "late · x|c  n", "two · |a"}));
}

TEST_F(TaskPanelTest, TracesLoadOnRequestAndKeepAnEarlierSuccess)
{
    server.replies("GET", "/api/v1/tasks/root/traces",
                   {Reply::json(200, R"({"other":1})"), Reply::json(200, R"({"traces":[{"task_id":"k","observations":[{},{},"x"]}]})"),
                    Reply::json(503, R"({"error":"no"})")});
    auto panel = open(record(R"({"task_id":"k","team_id":"t","main_task_id":"root"})"));
    EXPECT_EQ(panel->traceState(), QStringLiteral("loading"));
    panel->loadTrace();
    ASSERT_TRUE(waitUntil([&] { return panel->traceState() == u"rows"; }));
    EXPECT_TRUE(panel->traceRows().isEmpty());
    panel->loadTrace();
    ASSERT_TRUE(waitUntil([&] { return panel->traceRows().size() == 1; }));
    EXPECT_EQ(panel->traceRows()[0].toMap().value("title").toString(), QStringLiteral("k · 2 项"));
    panel->loadTrace();
    ASSERT_TRUE(waitUntil([&] { return !panel->traceError().isEmpty(); }));
    EXPECT_EQ(panel->traceError(), QStringLiteral("Trace 暂不可用，请检查服务端可观测性配置。"));
    EXPECT_EQ(panel->traceState(), QStringLiteral("rows")) << "the earlier trace stays shown";

    auto summary = open(record(R"({"task_id":"p","team_id":"t","project_id":"p","task_kind":"project-summary"})"));
    EXPECT_FALSE(summary->traceShown());
}
