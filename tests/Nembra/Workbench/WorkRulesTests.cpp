// The rules behind the board: workflow rows and their merge, room task updates, assignment progress,
// stages, board items and order, archive scopes, room operations and cancellation permissions.
#include "Nembra/Dashboard/AssignmentProgress.h"
#include "Nembra/Workbench/BoardStage.h"
#include "Nembra/Workspace/ProjectTasks.h"
#include "Nembra/Workspace/RoomOperation.h"
#include "Nembra/Workspace/RoomTaskUpdates.h"
#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Workspace/WorkSelection.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::JSONObject;
using NBTest::jsonObject;

namespace {

// Parses the row's JSON text before wrapping it, so a test row holds just the fields written in
// its literal. A field left out is absent rather than empty, and several cases below depend on
// that.
WorkItemRecord record(const char* row)
{
    return WorkItemRecord(jsonObject(row));
}

// Keeps the rows in the order written. The expectations on order rely on it: `affected` is checked
// against input order, and the board tests list rows unsorted to show that sorting happens.
QList<WorkItemRecord> records(std::initializer_list<const char*> rows)
{
    QList<WorkItemRecord> list;
    for (const char* row : rows)
        list.append(record(row));
    return list;
}

// Flattens a result to ids so that one comparison covers membership, order and duplicates. An id
// joins team, project and task with slashes, and missing parts stay as empty segments: task "root"
// alone gives "//root", and task "r" of team "t" gives "t//r".
QStringList ids(const QList<WorkItemRecord>& list)
{
    QStringList result;
    for (const WorkItemRecord& item : list)
        result.append(item.id());
    return result;
}

// ---- workflow rows

const JSONObject project = jsonObject(R"({"project_id": "p", "team_id": "t", "title": "发布", "status": "active"})");

TEST(ProjectTasksTest, NodesBecomeRowsWithDetailsEdgesAndSharedFields)
{
    // One workflow carries several edge cases at once: two details for task "b", edges with a
    // missing and a numeric source, a node with an empty id, and a node "c" that has no detail at
    // all.
    const QList<JSONObject> rows = ProjectTasks::parse(project, jsonObject(R"({"project_id": "p", "team_id": "t",
        "reply_route": {"channel": "matrix", "target_session": "!r:hs"}, "source_room_id": "!s:hs", "requester": "@req:hs",
        "tasks_detail": [{"task_id": "b", "status": "first"}, {"task_id": "b", "status": "running", "team_id": "other",
                          "title": "detail title", "assigned_to": "@d:hs", "room_id": "!b:hs", "source_room_id": "!own:hs"}],
        "edges": [{"source": "a", "target": "b"}, {"target": "b"}, {"source": 7, "target": "b"}],
        "nodes": [{"id": "a", "name": "A", "status": "completed", "assignee": "@a:hs"}, {"id": ""},
                  {"id": "b", "status": "completed"}, {"id": "c", "name": "C"}]})"));
    // The node with the empty id yields no row, and the two details of "b" still give one row. The
    // assertion is fatal because the indexes up to `rows[3]` below need all four rows.
    ASSERT_EQ(rows.size(), 4); // a, b, c and the summary
    const JSONObject& b = rows[1];
    // The project's team overrides the "other" in the detail. A foreign team in a detail is
    // overwritten, while a foreign project in a detail rejects the workflow, as a later test
    // shows.
    EXPECT_EQ(b.string(u"team_id"), QStringLiteral("t"));
    EXPECT_EQ(b.string(u"project_title"), QStringLiteral("发布"));
    EXPECT_EQ(b.string(u"task_kind"), QStringLiteral("workflow"));
    // A node without a name has no title, whatever the detail said.
    EXPECT_FALSE(b.contains(u"title"));
    // Node "b" names no assignee, so the detail's `assigned_to` fills in. Node "a" has no detail
    // and takes its own `assignee` instead.
    EXPECT_EQ(b.string(u"assigned_to"), QStringLiteral("@d:hs"));
    // The detail's own source room wins over the workflow's. Node "c" has no detail and falls back
    // to the workflow's "!s:hs". The workflow's room is also kept under a separate key, so "b"
    // loses neither.
    EXPECT_EQ(b.string(u"source_room_id"), QStringLiteral("!own:hs"));
    EXPECT_EQ(b.string(u"workflow_source_room"), QStringLiteral("!s:hs"));
    // The node's "completed" beats the detail's status.
    EXPECT_EQ(b.string(u"status"), QStringLiteral("completed"));
    // Dependencies are the sources of the edges that point at the node, in edge order. The edge
    // without a source is skipped, and the numeric source stays a number instead of becoming the
    // string "7".
    EXPECT_EQ(*b.find(u"depends_on"), NBCore::JSONValue(NBCore::JSONArray{"a", 7.0}));
    // Four places feed the room set: the row's own room, its source room, the target session of
    // the reply route and the workflow's source room.
    EXPECT_EQ(WorkItemRecord(b).taskRooms(), (QSet<QString>{"!b:hs", "!own:hs", "!r:hs", "!s:hs"}));
    // A node with no incoming edge still gets the key, with an empty array, so a reader need not
    // tell "no dependencies" from "unknown".
    EXPECT_EQ(*rows[0].find(u"depends_on"), NBCore::JSONValue(NBCore::JSONArray{}));
    EXPECT_EQ(rows[0].string(u"assigned_to"), QStringLiteral("@a:hs"));
    EXPECT_EQ(rows[2].string(u"source_room_id"), QStringLiteral("!s:hs"));
    // Neither the node nor a detail gives "c" a status, and the row leaves the key out instead of
    // inventing a default.
    EXPECT_FALSE(rows[2].contains(u"status"));

    // The summary: its status mapped, the one room of the nodes, and every node under it.
    const JSONObject& summary = rows[3];
    // The summary takes the project id as its task id. The node rows point to that same id as
    // their parent, which is what hangs them under it.
    EXPECT_EQ(summary.string(u"task_id"), QStringLiteral("p"));
    EXPECT_EQ(summary.string(u"task_kind"), QStringLiteral("project-summary"));
    // The project's "active" is translated to a task status here. "paused" becomes "blocked" in
    // the next test, while "done" and an empty status come through unchanged.
    EXPECT_EQ(summary.string(u"status"), QStringLiteral("in_progress"));
    EXPECT_EQ(summary.string(u"room_id"), QStringLiteral("!b:hs"));
    // No single node owns the summary, so it is assigned to the workflow's requester.
    EXPECT_EQ(summary.string(u"assigned_to"), QStringLiteral("@req:hs"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i].string(u"parent_task_id"), QStringLiteral("p"));
}

TEST(ProjectTasksTest, TheSummaryRow)
{
    struct Case {
        const char* status;
        const char* nodes;
        bool summary;
        const char* summaryStatus;
        bool room;
    };
    // The last three cases get no summary: one node already has a parent of its own, one node has
    // the project's id and so would clash with the summary's task id, and one workflow has no
    // nodes.
    const Case cases[] = {
        {"paused", R"([{"id": "a"}])", true, "blocked", false},
        {"", R"([{"id": "a"}])", true, "", false},
        {"done", R"([{"id": "a"}, {"id": "b"}])", true, "done", false},
        {"active", R"([{"id": "a", "parent_task_id": "x"}, {"id": "b"}])", false, "", false},
        {"active", R"([{"id": "p"}])", false, "", false},
        {"active", R"([])", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        // A fresh copy for each case keeps the status set here from leaking into the shared
        // project or the next case.
        JSONObject thisProject = project;
        thisProject.insert(QStringLiteral("status"), QString::fromLatin1(c.status));
        const QByteArray workflow = QByteArray(R"({"project_id": "p", "tasks_detail": [{"task_id": "a", "room_id": "!1:hs"},
                {"task_id": "b", "room_id": "!2:hs"}], "nodes": )") + c.nodes + "}";
        const QList<JSONObject> rows = ProjectTasks::parse(thisProject, jsonObject(workflow.constData()));
        // A summary is expected as the last row. The emptiness test must come first, because
        // `last()` on an empty list is undefined and the case without nodes may return no rows.
        const bool summarised = !rows.isEmpty() && WorkItemRecord(rows.last()).projectSummary();
        EXPECT_EQ(summarised, c.summary);
        if (summarised) {
            EXPECT_EQ(rows.last().string(u"status"), QString::fromLatin1(c.summaryStatus));
            // Two rows mean one node plus the summary. With node "a" alone, "!1:hs" is the one
            // room and the summary carries it. With "a" and "b" in "!1:hs" and "!2:hs" there is no
            // single room, so the key is absent.
            EXPECT_EQ(rows.last().contains(u"room_id"), rows.size() == 2);
        }
    }
    // Follows a status the whole way: the project's "paused" becomes the summary's "blocked",
    // which `stage()` turns into the word shown to the user. Neither side names a team here, and
    // that is accepted.
    EXPECT_EQ(WorkItemRecord(ProjectTasks::parse(jsonObject(R"({"project_id": "p", "status": "paused"})"),
                                                 jsonObject(R"({"project_id": "p", "nodes": [{"id": "a"}]})"))
                                 .last())
                  .stage(),
              QStringLiteral("受阻"));
}

TEST(ProjectTasksTest, AWorkflowOfAnotherProjectOrTeamIsRejectedWhole)
{
    // Wrong project, wrong team, and one detail of another project. In the third case node "a" is
    // fine by itself, yet the call throws instead of returning the rows that do fit.
    const char* workflows[] = {
        R"({"project_id": "q", "nodes": [{"id": "a"}]})",
        R"({"project_id": "p", "team_id": "u", "nodes": [{"id": "a"}]})",
        R"({"project_id": "p", "tasks_detail": [{"task_id": "b", "project_id": "q"}], "nodes": [{"id": "a"}, {"id": "b"}]})",
    };
    for (const char* workflow : workflows)
        EXPECT_THROW(ProjectTasks::parse(project, jsonObject(workflow)), NBCore::APIError) << workflow;
    // Two missing project ids do not count as a match: without an id on the project there is
    // nothing to check the workflow against.
    EXPECT_THROW(ProjectTasks::parse(jsonObject(R"({"title": "x"})"), jsonObject(R"({"nodes": [{"id": "a"}]})")), NBCore::APIError);
    // A workflow with a team for a project without one names another team.
    EXPECT_THROW(ProjectTasks::parse(jsonObject(R"({"project_id": "p"})"), jsonObject(R"({"project_id": "p", "team_id": "t"})")),
                 NBCore::APIError);
    // The reverse of the case above is allowed: a workflow that names no team is accepted for a
    // project that has one.
    EXPECT_NO_THROW(ProjectTasks::parse(project, jsonObject(R"({"project_id": "p", "nodes": [{"id": "a"}]})")));
}

TEST(ProjectTasksTest, MergeLetsTheTaskListWinAndDropsSummariesOfProjectsWithAMainTask)
{
    // Row "n" also appears among the workflow rows, so the two lists collide on "t/p/n". The row
    // with an empty task id has no usable key and is dropped. Row "m" is the main task of project
    // "q".
    const QList<JSONObject> index{jsonObject(R"({"task_id": "n", "team_id": "t", "project_id": "p", "title": "from the list"})"),
                                  jsonObject(R"({"task_id": "", "team_id": "t"})"),
                                  jsonObject(R"({"task_id": "m", "team_id": "t", "project_id": "q", "task_kind": "main"})")};
    const QList<JSONObject> workflows{
        jsonObject(R"({"task_id": "n", "team_id": "t", "project_id": "p", "task_kind": "workflow", "title": "from the workflow"})"),
        jsonObject(R"({"task_id": "p", "team_id": "t", "project_id": "p", "task_kind": "project-summary"})"),
        jsonObject(R"({"task_id": "q", "team_id": "t", "project_id": "q", "task_kind": "project-summary"})"),
        jsonObject(R"({"task_id": "o", "team_id": "t", "project_id": "q", "task_kind": "workflow"})")};
    const QList<JSONObject> merged = ProjectTasks::merge(index, workflows);
    QStringList keys;
    for (const JSONObject& row : merged)
        keys.append(WorkItemRecord(row).id());
    // List rows come first in their order, then the workflow rows whose ids are new. Project "q"
    // has the main task "m", so its summary "t/q/q" goes, but its node "o" stays. Project "p" has
    // no main task, so its summary "t/p/p" is kept.
    EXPECT_EQ(keys, (QStringList{"t/p/n", "t/q/m", "t/p/p", "t/q/o"}));
    EXPECT_EQ(merged[0].string(u"title"), QStringLiteral("from the list"));
}

// ---- room task updates

QList<WorkItemRecord> family(const char* childStatus, const char* childRoom = "!child:hs")
{
    // Two families: "root" with "child", linked through `main_task_id`, and "other" by itself.
    // Only the child's status and room vary, so a difference between two refreshes comes from that
    // one row.
    return {WorkItemRecord(JSONObject{{"task_id", "root"}, {"team_id", "t"}, {"task_kind", "main"}, {"status", "running"},
                                      {"room_id", "!root:hs"}}),
            WorkItemRecord(JSONObject{{"task_id", "child"}, {"team_id", "t"}, {"main_task_id", "root"}, {"status", childStatus},
                                      {"room_id", childRoom}}),
            WorkItemRecord(JSONObject{{"task_id", "other"}, {"team_id", "t"}, {"status", "running"}, {"room_id", "!other:hs"}})};
}

TEST(RoomTaskUpdatesTest, FamiliesStayPendingPerRoomUntilViewed)
{
    RoomTaskUpdates updates;
    // The first refresh just records a baseline. If it marked anything, every room would show as
    // updated at start.
    updates.refresh(family("running"));
    EXPECT_TRUE(updates.pending.isEmpty());
    // The baseline must be stored even though nothing is pending, because the next refresh
    // compares against it.
    ASSERT_TRUE(updates.previous.has_value());
    updates.refresh(family("running"));
    EXPECT_TRUE(updates.pending.isEmpty());

    // A child's change marks every room of its family, not the room of another family.
    updates.refresh(family("completed"));
    // Rooms map to the ids of families, not of the changed tasks. The child changed, but the mark
    // is "t//root", the id of the family's main task, and both of the family's rooms carry it.
    const QSet<QString> marked{"t//root"};
    EXPECT_EQ(updates.pending, (QHash<QString, QSet<QString>>{{"!root:hs", marked}, {"!child:hs", marked}}));
    // It stays until the room's tasks are viewed.
    updates.refresh(family("completed"));
    EXPECT_EQ(updates.pending.value("!root:hs"), marked);
    // Viewing a room is modelled by removing its entry from `pending`. The next refresh must not
    // bring it back, since the status change is already part of the baseline; the child's room was
    // not viewed and keeps its mark.
    updates.pending.remove("!root:hs");
    updates.refresh(family("completed"));
    EXPECT_FALSE(updates.pending.contains("!root:hs"));
    EXPECT_TRUE(updates.pending.contains("!child:hs"));

    // The family loses its link to the child's room: the room leaves.
    updates.refresh(family("completed", "!elsewhere:hs"));
    EXPECT_FALSE(updates.pending.contains("!child:hs"));
    // A new family after the first refresh marks its room.
    QList<WorkItemRecord> grown = family("completed", "!elsewhere:hs");
    // The new row has no status and no parent, so it is a family of its own, and its appearance
    // alone counts as an update.
    grown.append(WorkItemRecord(JSONObject{{"task_id", "new"}, {"team_id", "t"}, {"room_id", "!new:hs"}}));
    // Clears the marks but leaves `previous` in place. The final comparison then shows what this
    // refresh adds, and the families already known add nothing.
    updates.pending.clear();
    updates.refresh(grown);
    EXPECT_EQ(updates.pending, (QHash<QString, QSet<QString>>{{"!new:hs", {"t//new"}}}));
}

// ---- assignment progress

TEST(AssignmentProgressTest, Table)
{
    struct Case {
        const char* task;
        // Statuses and dependencies of the direct children. The loop below numbers them, so "c1"
        // in a row of the table means its second child.
        QList<const char*> children;
        // Whether the list passed in is known to hold every task. With false, two completed
        // children give 2 done and no total, because more may exist. A project summary still gets
        // its total in that case.
        bool complete;
        int done;
        // Empty when the total cannot be known, and also when the task has no children, so a task
        // without children reads as having no progress rather than 0 of 0.
        std::optional<int> total;
        // Needs more than finished children. The in-progress summary with 1 of 1 done awaits
        // review; the "assigned" task with 1 of 1 does not, and neither does the in-progress one
        // whose total is unknown.
        bool awaitingReview;
        // The child to point at, or an empty string for none. A blocked child beats a running one,
        // and a pending child that waits on another gives way to it: "c0" depends on "c1", so "c1"
        // is current. A completed task has no current child even while one still runs.
        const char* current;
    };
    const Case cases[] = {
        {R"({"task_id": "m", "status": "in_progress"})", {}, true, 0, std::nullopt, false, ""},
        {R"({"task_id": "m", "status": "in_progress"})", {R"({"status": "completed"})", R"({"status": "completed"})", R"({"status": "running"})"},
         true, 2, 3, false, "c2"},
        {R"({"task_id": "m", "status": "in_progress"})", {R"({"status": "completed"})", R"({"status": "completed"})"}, false, 2,
         std::nullopt, false, ""},
        {R"({"task_id": "m", "status": "in_progress", "task_kind": "project-summary"})", {R"({"status": "completed"})"}, false, 1, 1,
         true, ""},
        {R"({"task_id": "m", "status": "assigned"})", {R"({"status": "completed"})"}, true, 1, 1, false, ""},
        {R"({"task_id": "m", "status": "running"})", {R"({"status": "running"})", R"({"status": "blocked"})"}, true, 0, 2, false, "c1"},
        {R"({"task_id": "m", "status": "running"})", {R"({"status": "pending", "depends_on": ["c1"]})", R"({"status": "pending"})"}, true,
         0, 2, false, "c1"},
        {R"({"task_id": "m", "status": "completed"})", {R"({"status": "running"})"}, true, 0, 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        const WorkItemRecord task = record(c.task);
        QList<WorkItemRecord> all{task};
        for (int i = 0; i < c.children.size(); ++i) {
            JSONObject child = jsonObject(c.children[i]);
            child.insert(QStringLiteral("task_id"), QStringLiteral("c%1").arg(i));
            child.insert(QStringLiteral("main_task_id"), QStringLiteral("m"));
            // Mirrors the shape `ProjectTasks::parse` gives its rows, where nodes name the summary
            // as their parent.
            if (task.projectSummary())
                child.insert(QStringLiteral("parent_task_id"), QStringLiteral("m"));
            all.append(WorkItemRecord(child));
        }
        // A grandchild and a child of another team never count.
        all.append(record(R"({"task_id": "g", "parent_task_id": "c0", "status": "completed"})"));
        // Both extra rows are completed, so counting either would raise `done` in every case, even
        // in the first, which expects 0 and no total.
        all.append(record(R"({"task_id": "x", "team_id": "other", "parent_task_id": "m", "status": "completed"})"));
        const AssignmentProgress progress(task, all, c.complete);
        EXPECT_EQ(progress.done, c.done);
        EXPECT_EQ(progress.total, c.total);
        EXPECT_EQ(progress.awaitingReview, c.awaitingReview);
        // `key()` is the bare task id, "c2", unlike `id()`, which would give "//c2". No current
        // child compares as an empty string.
        EXPECT_EQ(progress.current ? progress.current->key() : QString(), QString::fromLatin1(c.current));
    }
}

// ---- stages, board items and order

TEST(BoardStageTest, StatusesAndStageWords)
{
    struct Case {
        const char* status;
        BoardStage stage;
    };
    // Several statuses share one stage, and the match is exact: "Assigned" with a capital is
    // unknown, as is an empty status. "rejected" asks for revision and is kept apart from a
    // failure.
    const Case cases[] = {{"acknowledged", BoardStage::Assigned}, {"delegated", BoardStage::Assigned}, {"Assigned", BoardStage::Unknown},
                          {"planned", BoardStage::Pending},       {"waiting", BoardStage::Pending},    {"running", BoardStage::Active},
                          {"submitted", BoardStage::Review},      {"done", BoardStage::Completed},     {"blocked", BoardStage::Blocked},
                          {"rejected", BoardStage::Revision},     {"error", BoardStage::Failed},       {"canceled", BoardStage::Cancelled},
                          {"", BoardStage::Unknown}};
    for (const Case& c : cases)
        EXPECT_EQ(boardStage(WorkItemRecord(JSONObject{{"status", c.status}})), c.stage) << c.status;
    EXPECT_EQ(boardStage(QStringLiteral("阻塞")), BoardStage::Blocked);
    // The lookup by word has its own vocabulary. The word that `stage()` returns for a blocked row
    // is not in it, so the two cannot be chained.
    EXPECT_FALSE(boardStage(QStringLiteral("受阻")).has_value());
    // Two stages share a colour, so a colour cannot be mapped back to a stage.
    EXPECT_EQ(color(BoardStage::Assigned), color(BoardStage::Review));
    EXPECT_EQ(color(BoardStage::Failed), 0xCA3D48u);
}

TEST(BoardItemsTest, SearchShowsTopTasksOnceAndCyclesNothing)
{
    // A three-level chain, a two-task cycle, a task whose parent is not in the list and a task
    // that is its own parent: each shape that walking up the parents has to survive.
    const QList<WorkItemRecord> all = records({
        R"({"task_id": "root", "title": "root", "created_at": "2024-01-01T00:00:00Z"})",
        R"({"task_id": "mid", "parent_task_id": "root", "title": "needle mid"})",
        R"({"task_id": "leaf", "parent_task_id": "mid", "title": "needle leaf"})",
        R"({"task_id": "a", "parent_task_id": "b", "title": "needle in a cycle"})",
        R"({"task_id": "b", "parent_task_id": "a", "title": "b"})",
        R"({"task_id": "orphan", "parent_task_id": "gone", "title": "orphan"})",
        R"({"task_id": "self", "parent_task_id": "self", "title": "self"})",
    });
    WorkSelection work;
    // A task is on top when its parent is missing from the list or is itself. "a" and "b" each
    // have the other as parent, so neither is on top and the walk must end without a result.
    EXPECT_EQ(ids(work.boardItems(all)), (QStringList{"//root", "//orphan", "//self"}));
    work.query = QStringLiteral("NEEDLE");
    // The search ignores case. "mid" and "leaf" both match and both lead up to "root", which
    // appears once although its own title does not match. The match in the cycle has no top task
    // to show.
    EXPECT_EQ(ids(work.boardItems(all)), QStringList{"//root"});
    // The archive view shows every match by itself.
    work.archive = true;
    // Without the climb to a top task, the match in the cycle appears too. None of the three has a
    // date, so their titles set the order: "needle in", "needle leaf", "needle mid".
    EXPECT_EQ(ids(work.boardItems(all)), (QStringList{"//a", "//leaf", "//mid"}));
}

TEST(BoardItemsTest, OrderByTimeThenCodePointsAndTheProjectFilter)
{
    const QList<WorkItemRecord> all = records({
        R"({"task_id": "u1", "title": "\uFF5Ez"})",
        R"({"task_id": "u2", "title": "\uD83D\uDE00"})",
        R"({"task_id": "u3", "title": "b", "created_at": "garbage"})",
        R"({"task_id": "old", "title": "old", "created_at": "2024-01-01T00:00:00Z"})",
        R"({"task_id": "new", "title": "new", "created_at": 1709281800000})",
        R"({"task_id": "same", "title": "a-same", "created_at": "2024-01-01T00:00:00Z"})",
        R"({"task_id": "other", "team_id": "t", "project_id": "p", "title": "other"})",
    });
    WorkSelection work;
    // Undated last, by code point: "b" < U+FF5E < U+1F600, which UTF-16 order would put before U+FF5E.
    EXPECT_EQ(ids(work.boardItems(all)), (QStringList{"//new", "//same", "//old", "//u3", "t/p/other", "//u1", "//u2"}));
    work.oldestFirst = true;
    // Reversing the time order does not reverse the tie-break: "a-same" and "old" share a time and
    // stay in title order. The comparison covers the three dated rows.
    EXPECT_EQ(ids(work.boardItems(all)).mid(0, 3), (QStringList{"//same", "//old", "//new"}));
    // The filter takes team and project joined by a slash, the same form that starts a task's id.
    work.filterProject(QStringLiteral("t/p"));
    EXPECT_EQ(ids(work.boardItems(all)), QStringList{"t/p/other"});
}

TEST(WorkSelectionTest, PagesScopesAndTheProjectFilter)
{
    // Titles must be unique and must read back to the same page, or the round trip fails.
    for (WorkPage page : allWorkPages)
        EXPECT_EQ(workPage(title(page)), page);
    // The match is exact: one trailing space is enough to find no page.
    EXPECT_FALSE(workPage(QStringLiteral("产物 ")).has_value());
    EXPECT_EQ(title(WorkPage::Files), QStringLiteral("我的文件"));
    for (ArchiveScope scope : allArchiveScopes)
        EXPECT_EQ(archiveScope(rawValue(scope)), scope);
    EXPECT_FALSE(archiveScope(QStringLiteral("all")).has_value());

    WorkSelection work;
    work.boardTop = QStringLiteral("x");
    work.filterProject(QString());
    // Setting the filter clears `boardTop` even when the new filter is an empty string.
    EXPECT_FALSE(work.boardTop.has_value());
}

TEST(ArchiveScopeTest, Matches)
{
    struct Case {
        const char* row;
        const char* user;
        bool all, admin, member;
    };
    // "All" needs nothing from the row. The other scopes compare user ids exactly, so "@ME:hs" is
    // not "@me:hs", and an empty user matches neither. Odd metadata is passed over: the number 1
    // among the members does not stop the search from reaching the next entry, and a bare string
    // is not a member.
    const Case cases[] = {
        {R"({})", "@me:hs", true, false, false},
        {R"({"room_meta": {"teamAdmin": {"userId": "@me:hs"}, "humanMembers": [1, {"userId": "@me:hs"}]}})", "@me:hs", true, true, true},
        {R"({"room_meta": {"teamAdmin": {"userId": "@me:hs"}, "humanMembers": [{"userId": "@me:hs"}]}})", "", true, false, false},
        {R"({"room_meta": {"teamAdmin": {"name": "me"}, "humanMembers": []}})", "@me:hs", true, false, false},
        {R"({"room_meta": {"teamAdmin": {"userId": "@ME:hs"}, "humanMembers": ["@me:hs"]}})", "@me:hs", true, false, false},
        {R"({"room_meta": "x"})", "@me:hs", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const JSONObject row = jsonObject(c.row);
        const QString user = QString::fromLatin1(c.user);
        EXPECT_EQ(matches(ArchiveScope::All, row, user), c.all);
        EXPECT_EQ(matches(ArchiveScope::Admin, row, user), c.admin);
        EXPECT_EQ(matches(ArchiveScope::Member, row, user), c.member);
    }
}

// ---- room operations and cancellation rules

TEST(RoomOperationTest, AllowedTable)
{
    // Everything here lets the room be deleted: "completed" and "blocked" are both terminal, and
    // the summary, which has no status, does not stand in the way. Task "s" has no room and
    // belongs here through its main task.
    const QList<WorkItemRecord> settled = records({R"({"task_id": "r", "team_id": "t", "room_id": "!r:hs", "status": "completed"})",
                                                   R"({"task_id": "s", "team_id": "t", "main_task_id": "r", "status": "blocked"})",
                                                   R"({"task_id": "p", "team_id": "t", "room_id": "!r:hs", "task_kind": "project-summary"})"});
    QList<WorkItemRecord> open = settled;
    // "failed" is not terminal, so this one task is enough to forbid deletion.
    open.append(record(R"({"task_id": "f", "team_id": "t", "main_task_id": "r", "status": "failed"})"));
    // Same main task id but another team, so it is not part of the room's family despite the
    // matching "r".
    open.append(record(R"({"task_id": "x", "team_id": "u", "main_task_id": "r", "status": "running"})"));
    struct Case {
        const char* permissions;
        const char* room;
        const QList<WorkItemRecord>* records;
        bool archive, unarchive, remove;
    };
    // Flags must be real booleans: "true" as text and 1 as a number do not count. A missing
    // `archived` allows nothing, since neither state is known. Deletion needs an archived room,
    // `can_delete` and settled tasks, but not `can_archive`; unarchiving goes through even with
    // open tasks. A room id without its leading "!" allows nothing.
    const Case cases[] = {
        {R"({"is_task_room": true, "archived": false, "can_archive": true, "can_delete": true})", "!r:hs", &settled, true, false, false},
        {R"({"is_task_room": true, "archived": true, "can_archive": true, "can_delete": true})", "!r:hs", &settled, false, true, true},
        {R"({"is_task_room": true, "archived": true, "can_archive": true, "can_delete": true})", "!r:hs", &open, false, true, false},
        {R"({"is_task_room": true, "archived": true, "can_archive": true, "can_delete": false})", "!r:hs", &settled, false, true, false},
        {R"({"is_task_room": true, "can_archive": true, "can_delete": true})", "!r:hs", &settled, false, false, false},
        {R"({"is_task_room": "true", "archived": true, "can_archive": true, "can_delete": true})", "!r:hs", &settled, false, false, false},
        {R"({"is_task_room": true, "archived": true, "can_archive": 1, "can_delete": true})", "!r:hs", &settled, false, false, true},
        {R"({"is_task_room": true, "archived": true, "can_archive": true, "can_delete": true})", "r:hs", &settled, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permissions);
        const JSONObject permissions = jsonObject(c.permissions);
        const QString room = QString::fromLatin1(c.room);
        EXPECT_EQ(RoomOperations::allowed(RoomOperation::Archive, permissions, room, *c.records), c.archive);
        EXPECT_EQ(RoomOperations::allowed(RoomOperation::Unarchive, permissions, room, *c.records), c.unarchive);
        EXPECT_EQ(RoomOperations::allowed(RoomOperation::Delete, permissions, room, *c.records), c.remove);
    }
    // The room holds "r" and "p" directly, and "s" and "f" come in through main task "r". The
    // result keeps the order of the records.
    EXPECT_EQ(ids(RoomOperations::affected(QStringLiteral("!r:hs"), open)), (QStringList{"t//r", "t//s", "t//p", "t//f"}));
    EXPECT_EQ(title(RoomOperation::Delete), QStringLiteral("永久删除"));
}

TEST(TaskCancellationTest, StatusTestsAndPermission)
{
    struct Status {
        const char* status;
        bool terminal, cancellable;
    };
    // The two tests are not opposites: "failed" and an empty status are neither terminal nor
    // cancellable. "revision" and "blocked" count as terminal, so they cannot be cancelled.
    for (const Status& s : {Status{"completed", true, false}, Status{"revision", true, false}, Status{"blocked", true, false},
                            Status{"cancelled", true, false}, Status{"failed", false, false}, Status{"", false, false},
                            Status{"in_progress", false, true}, Status{"submitted", false, true}, Status{"planned", false, true}}) {
        const WorkItemRecord item(JSONObject{{"status", s.status}});
        EXPECT_EQ(item.terminal(), s.terminal) << s.status;
        EXPECT_EQ(item.cancellable(), s.cancellable) << s.status;
    }

    const WorkItemRecord main = record(R"({"task_id": "k", "team_id": "t", "task_kind": "main", "status": "in_progress"})");
    // The detail of a main task uses other keys than the row: `id`, `team` and `kind` instead of
    // `task_id`, `team_id` and `task_kind`.
    const JSONObject mainDetail = jsonObject(R"({"id": "k", "team": "t", "kind": "main", "status": "in_progress"})");
    const QList<JSONObject> listed{jsonObject(R"({"teamName": "t"})")};
    const QList<JSONObject> unlisted{jsonObject(R"({"name": "u"})")};
    struct Level {
        std::optional<int> level;
        const QList<JSONObject>* teams;
        bool allowed;
    };
    // Level 1 may cancel in any team, level 2 just in a listed team. Level 3 and a missing level
    // may not, even when the team is listed. The 0 in the message is a label for the missing
    // level.
    for (const Level& l : {Level{1, &unlisted, true}, Level{2, &listed, true}, Level{2, &unlisted, false}, Level{3, &listed, false},
                           Level{std::nullopt, &listed, false}})
        EXPECT_EQ(main.canCancel(mainDetail, l.level, *l.teams), l.allowed) << l.level.value_or(0);
    // The task moved on, or the detail is not a main task's.
    EXPECT_FALSE(main.canCancel(jsonObject(R"({"id": "k", "team": "t", "kind": "main", "status": "completed"})"), 1, {}));
    // Level 1 is used here so that the refusal can come from the detail alone and not from the
    // user's rights.
    EXPECT_FALSE(main.canCancel(jsonObject(R"({"id": "k", "team": "t", "status": "in_progress"})"), 1, {}));
    // A team-less task is never a level-2 user's.
    EXPECT_FALSE(record(R"({"task_id": "k", "task_kind": "main", "status": "in_progress"})")
                     .canCancel(jsonObject(R"({"id": "k", "team": "", "kind": "main", "status": "in_progress"})"), 2, {jsonObject(R"({"name": ""})")}));

    const WorkItemRecord node = record(R"({"task_id": "n", "team_id": "t", "project_id": "p", "task_kind": "workflow", "status": "assigned"})");
    // For a workflow task the row itself serves as the detail, with the row's own keys.
    EXPECT_TRUE(node.canCancel(node.raw(), 1, {}));
    // A workflow task without a project cannot be cancelled, even at level 1 and with a detail
    // that agrees on id and status.
    EXPECT_FALSE(record(R"({"task_id": "n", "task_kind": "workflow", "status": "assigned"})")
                     .canCancel(jsonObject(R"({"task_id": "n", "project_id": "", "status": "assigned"})"), 1, {}));

    // The submission id is renamed on its way into the request body. Anything but a non-empty
    // string is left out, as the loop below checks, so the body never carries an empty or numeric
    // id.
    EXPECT_EQ(node.cancellationBody("why", jsonObject(R"({"submission_id": "s1"})")),
              jsonObject(R"({"reason": "why", "submissionId": "s1"})"));
    for (const char* meta : {R"({"submission_id": ""})", R"({"submission_id": 5})", "{}"})
        EXPECT_EQ(node.cancellationBody("why", jsonObject(meta)), jsonObject(R"({"reason": "why"})")) << meta;
    // The same metadata adds nothing for a main task: the submission id goes out for the workflow
    // task alone.
    EXPECT_EQ(main.cancellationBody("why", jsonObject(R"({"submission_id": "s1"})")), jsonObject(R"({"reason": "why"})"));

    EXPECT_EQ(cancellationProjection(QStringLiteral("applied")), CancellationProjection::Applied);
    EXPECT_FALSE(cancellationProjection(QStringLiteral("Applied")).has_value());
    EXPECT_EQ(description(CancellationProjection::Pending), QStringLiteral("主任务已取消，子任务同步中。已完成的结果保留。"));
}

} // namespace
