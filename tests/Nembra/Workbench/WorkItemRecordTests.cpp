#include "Nembra/Workbench/WorkItemRecord.h"
#include "Nembra/Workbench/WorkSelection.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using Nembra::WorkItemRecord;

namespace {

WorkItemRecord record(const char* row)
{
    return WorkItemRecord(NBTest::jsonObject(row));
}

TEST(WorkItemRecordTest, IdentityAndRoomsComeFromTheRow)
{
    const WorkItemRecord full = record(R"({"task_id": "t1", "team_id": "alpha", "project_id": "p", "room_id": "room:!a:hs",
        "source_room_id": "!s:hs", "reply_route": {"channel": "matrix", "target_session": "room:!r:hs"},
        "workflow_source_room": "!w:hs"})");
    EXPECT_EQ(full.group(), QStringLiteral("alpha/p"));
    EXPECT_EQ(full.id(), QStringLiteral("alpha/p/t1"));
    EXPECT_EQ(full.room(), QStringLiteral("!a:hs"));
    EXPECT_EQ(full.taskRooms(), (QSet<QString>{"!a:hs", "!s:hs", "!r:hs", "!w:hs"}));

    // Missing or mistyped keys read as empty; the "/" of the group stays.
    const WorkItemRecord bare = record(R"({"task_id": 7, "room_id": "local-session",
        "reply_route": {"channel": "email", "target_session": "!mail:hs"}})");
    EXPECT_EQ(bare.id(), QStringLiteral("//"));
    EXPECT_EQ(bare.room(), QStringLiteral("local-session"));
    // Only Matrix room ids count as task rooms, and only a Matrix reply route.
    EXPECT_TRUE(bare.taskRooms().isEmpty());
}

TEST(WorkItemRecordTest, FamilyAndKind)
{
    struct Case {
        const char* row;
        bool main;
        const char* parent;
        const char* root;
        bool workflowNode;
        bool projectSummary;
    };
    const Case cases[] = {
        {R"({})", false, "", "", false, false},
        {R"({"task_id": "m", "task_kind": "main"})", true, "", "m", false, false},
        {R"({"task_id": "m", "task_kind": "main", "parent_task_id": "up"})", true, "up", "up", false, false},
        {R"({"task_id": "m", "main_task_id": "m"})", true, "", "m", false, false},
        {R"({"task_id": "s", "main_task_id": "m"})", false, "m", "m", false, false},
        {R"({"task_id": "s", "main_task_id": "m", "parent_task_id": "p"})", false, "p", "m", false, false},
        {R"({"task_id": "w", "task_kind": "workflow", "parent_task_id": "p"})", false, "p", "p", true, false},
        {R"({"task_id": "x", "task_kind": "project-summary"})", false, "", "x", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const WorkItemRecord item = record(c.row);
        EXPECT_EQ(item.main(), c.main);
        EXPECT_EQ(item.parent(), QString::fromUtf8(c.parent));
        EXPECT_EQ(item.root(), QString::fromUtf8(c.root));
        EXPECT_EQ(item.workflowNode(), c.workflowNode);
        EXPECT_EQ(item.projectSummary(), c.projectSummary);
    }
}

TEST(WorkItemRecordTest, FinishedStages)
{
    struct Case {
        const char* status;
        bool finished;
    };
    for (const Case& c : std::initializer_list<Case>{{"completed", true}, {"done", true}, {"cancelled", true}, {"canceled", true},
                                                     {"failed", true}, {"error", true}, {"running", false}, {"blocked", false},
                                                     {"submitted", false}, {"revision", false}, {"", false}, {"other", false}}) {
        const WorkItemRecord item(NBCore::JSONObject{{QStringLiteral("status"), QString::fromLatin1(c.status)}});
        EXPECT_EQ(item.finished(), c.finished) << c.status;
    }
}

TEST(WorkItemRecordTest, TheBoardSearchLooksAtTheTextFieldsIgnoringCase)
{
    const WorkItemRecord item = record(R"({"task_id": "KEY-1", "team_id": "alpha", "project_id": "p9", "title": "Quarterly 报告",
        "assigned_to": "Worker-Bee", "project_title": "Spring", "run_id": "run-42", "status": "running"})");
    for (const char* query : {"", "quarterly", "报告", "key-1", "worker-bee", "ALPHA", "P9", "spring", "RUN-42"})
        EXPECT_TRUE(item.matches(QString::fromUtf8(query))) << query;
    for (const char* query : {"running", "进行中", "alpha/p9", "autumn"})
        EXPECT_FALSE(item.matches(QString::fromUtf8(query))) << query;
}

TEST(WorkSelectionTest, SelectingAnotherTaskResetsItsDependencyMap)
{
    Nembra::WorkSelection work;
    const WorkItemRecord first = record(R"({"task_id": "1", "team_id": "t"})");
    work.select(first);
    work.tab = QStringLiteral("事件");
    work.graphNode = QStringLiteral("n");
    work.graphTab = QStringLiteral("日志");
    work.graphZoom = 2;

    // The same task again: only the tab goes back to the overview.
    work.select(first);
    EXPECT_EQ(work.task, QStringLiteral("t//1"));
    EXPECT_EQ(work.tab, QStringLiteral("概要"));
    EXPECT_EQ(work.graphNode, QStringLiteral("n"));
    EXPECT_EQ(work.graphTab, QStringLiteral("日志"));
    EXPECT_EQ(work.graphZoom, 2);

    work.select(record(R"({"task_id": "2", "team_id": "t"})"));
    EXPECT_EQ(work.task, QStringLiteral("t//2"));
    EXPECT_FALSE(work.graphNode.has_value());
    EXPECT_FALSE(work.graphZoom.has_value());
    EXPECT_EQ(work.graphTab, QStringLiteral("节点概要"));
}

} // namespace
