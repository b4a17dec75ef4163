/*
 * Checks how loosely typed JSON rows become task identities, rooms, family links, stages, request
 * paths, files and times. A row goes as JSON text through record() into a WorkItemRecord, whose
 * getters are then compared with expected values, often case by case from a table. Two further
 * parts cover the selection, which takes its key from a record, and the parsing of event dates.
 * The tests share no state; order matters only in the selection test, which selects several times
 * on one object. Missing or mistyped input is expected to give empty or absent values and not an
 * error.
 */
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/WorkItemRecord.h"
#include "Nembra/Workspace/WorkSelection.h"
#include "NBCore/Tasks/TaskEvent.h"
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
    // Four references name four rooms. The "room:" prefix is removed wherever it occurs, so all of
    // them end up as plain ids starting with "!".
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
    // Team, project and task are all empty here, and two slashes remain between them.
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
    // A task is main by its kind or because its main_task_id is its own id. The parent is
    // parent_task_id, or else the main task when that is a different one. The root is another
    // task's main_task_id, then the parent, then the task itself: "s" under "m" with parent "p"
    // has root "m", while "w" with only a parent has root "p".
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
    // Both spellings of "cancelled" count as finished. An empty or unknown status does not, so
    // such a task is treated as still open. The list type is spelled out because the compiler
    // cannot deduce it from nested braces.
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
    // The empty query matches, so a board without a search text shows everything.
    for (const char* query : {"", "quarterly", "报告", "key-1", "worker-bee", "ALPHA", "P9", "spring", "RUN-42"})
        EXPECT_TRUE(item.matches(QString::fromUtf8(query))) << query;
    // Neither the raw status nor its label is searched. "alpha/p9" fails although both halves
    // match alone, because each field is searched separately and not the joined group.
    for (const char* query : {"running", "进行中", "alpha/p9", "autumn"})
        EXPECT_FALSE(item.matches(QString::fromUtf8(query))) << query;
}

TEST(WorkSelectionTest, SelectingAnotherTaskResetsItsDependencyMap)
{
    Nembra::WorkSelection work;
    const WorkItemRecord first = record(R"({"task_id": "1", "team_id": "t"})");
    work.select(first);
    // These values all differ from the defaults, so any reset that follows is visible.
    work.tab = QStringLiteral("事件");
    work.graphNode = QStringLiteral("n");
    work.graphTab = QStringLiteral("日志");
    work.graphZoom = 2;

    // The same task again: only the tab goes back to the overview.
    work.select(first);
    // The selection stores the full record id; the gap between the slashes is the missing project.
    EXPECT_EQ(work.task, QStringLiteral("t//1"));
    EXPECT_EQ(work.tab, QStringLiteral("概要"));
    EXPECT_EQ(work.graphNode, QStringLiteral("n"));
    EXPECT_EQ(work.graphTab, QStringLiteral("日志"));
    EXPECT_EQ(work.graphZoom, 2);

    // Node and zoom belong to the first task's map and would mean nothing in another, so they
    // become unset, and the map's tab returns to its default.
    work.select(record(R"({"task_id": "2", "team_id": "t"})"));
    EXPECT_EQ(work.task, QStringLiteral("t//2"));
    EXPECT_FALSE(work.graphNode.has_value());
    EXPECT_FALSE(work.graphZoom.has_value());
    EXPECT_EQ(work.graphTab, QStringLiteral("节点概要"));
}

} // namespace

namespace {

using NBCore::JSONObject;

TEST(WorkItemRecordTest, LenientReadingOfOddRows)
{
    struct Case {
        const char* row;
        const char* id;
        const char* stage;
        const char* projectName;
        // Request paths are kept as separate segments, and an empty key stays as an empty segment.
        QStringList path;
        QStringList tracePath;
    };
    // The status is matched by exact case, so "Completed" is unknown. The two paths choose
    // differently: the detail path goes through the project only for a workflow node, while the
    // trace path does so for any row with a project. That is why the failed task "k" has "tasks/k"
    // for its detail but a project path for its trace. Outside a project the trace belongs to the
    // root, so "s" asks for the traces of "m".
    const Case cases[] = {
        {R"({})", "//", "未知状态", "独立任务", {"tasks", ""}, {"tasks", "", "traces"}},
        {R"({"task_id": 42, "team_id": "t"})", "t//", "未知状态", "独立任务", {"tasks", ""}, {"tasks", "", "traces"}},
        {R"({"task_id": "k", "status": "Completed"})", "//k", "未知状态", "独立任务", {"tasks", "k"}, {"tasks", "k", "traces"}},
        {R"({"task_id": "k", "status": "failed", "project_id": "p"})", "/p/k", "失败", "p", {"tasks", "k"},
         {"projects", "p", "tasks", "k", "traces"}},
        {R"({"task_id": "k", "status": "revision", "project_id": "p", "project_title": "发布", "task_kind": "workflow"})",
         "/p/k", "需修订", "发布", {"projects", "p", "tasks", "k"}, {"projects", "p", "tasks", "k", "traces"}},
        {R"({"task_id": "s", "main_task_id": "m", "status": "waiting"})", "//s", "待开始", "独立任务", {"tasks", "s"},
         {"tasks", "m", "traces"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const WorkItemRecord item = record(c.row);
        EXPECT_EQ(item.id(), QString::fromUtf8(c.id));
        EXPECT_EQ(item.stage(), QString::fromUtf8(c.stage));
        EXPECT_EQ(item.projectName(), QString::fromUtf8(c.projectName));
        EXPECT_EQ(item.path(), c.path);
        EXPECT_EQ(item.tracePath(), c.tracePath);
    }
    // The team is sent only when the row has one.
    EXPECT_TRUE(record("{}").query().isEmpty());
    EXPECT_EQ(record(R"({"team_id": "t"})").query(), (QMap<QString, QString>{{"team", "t"}}));
}

TEST(WorkItemRecordTest, DependenciesAndProjectFiles)
{
    // A single string is not taken for a list of one; only an array counts, and entries in it that
    // are not strings are skipped.
    EXPECT_TRUE(record(R"({"depends_on": "a"})").dependencies().isEmpty());
    EXPECT_EQ(record(R"({"depends_on": ["a", 1, null, "b"]})").dependencies(), (QStringList{"a", "b"}));

    // Describes each file as "path:kind:date". std::get throws if a file's source is not a task,
    // so a wrong source fails the test as well.
    const auto files = [](const char* row) {
        QStringList described;
        for (const Nembra::WorkFile& file : record(row).projectFiles())
            described.append(file.path + u':' + std::get<Nembra::WorkFile::Task>(file.source).artifact.string(u"kind").value_or("")
                             + u':' + file.date);
        return described;
    };
    // An empty result path gives no file, and the repeated "a" is listed once.
    EXPECT_EQ(files(R"({"task_kind": "workflow", "result_path": "", "deliverables": ["a", "a", "b"], "updated_at": "d"})"),
              (QStringList{"a:artifact:d", "b:artifact:d"}));
    // The path "r" is both result and deliverable; it is listed once, with the result taking
    // precedence.
    EXPECT_EQ(files(R"({"task_kind": "workflow", "result_path": "r", "deliverables": ["r", "x"]})"),
              (QStringList{"r:result:", "x:artifact:"}));
    // The same fields on a row that is not a workflow node give no files.
    EXPECT_TRUE(files(R"({"result_path": "r", "deliverables": ["x"]})").isEmpty());
}

TEST(WorkItemRecordTest, Related)
{
    // Inside a project, team and project decide, so different main tasks do not matter, and a
    // shared main task does not make up for another team.
    const WorkItemRecord inProject = record(R"({"task_id": "a", "team_id": "t", "project_id": "p", "main_task_id": "m1"})");
    EXPECT_TRUE(inProject.related(record(R"({"task_id": "b", "team_id": "t", "project_id": "p", "main_task_id": "m2"})")));
    EXPECT_FALSE(inProject.related(record(R"({"task_id": "b", "team_id": "u", "project_id": "p", "main_task_id": "m1"})")));
    // Without a project the main task takes over as the link between two records.
    const WorkItemRecord alone = record(R"({"task_id": "a", "team_id": "t", "main_task_id": "m1"})");
    EXPECT_TRUE(alone.related(record(R"({"task_id": "b", "team_id": "t", "main_task_id": "m1"})")));
    EXPECT_FALSE(alone.related(record(R"({"task_id": "b", "team_id": "t", "main_task_id": "m2"})")));
}

TEST(WorkItemRecordTest, EndTimeAndDuration)
{
    const JSONObject meta = NBTest::jsonObject(R"({"cancelled_at": "meta-cancelled", "completed_at": "meta-completed"})");
    const WorkItemRecord cancelled = record(R"({"status": "cancelled", "cancellation": {"cancelled_at": "own"}})");
    // The end of a cancelled task is looked up from the most specific source to the least: the
    // loaded detail's cancellation, with the camel-case key first, then the row's own, then meta's
    // cancelled_at, and finally completed_at. The checks below remove one source after another.
    EXPECT_EQ(cancelled.endTime(NBTest::jsonObject(R"({"cancellation": {"cancelledAt": "camel", "cancelled_at": "snake"}})"), meta),
              QStringLiteral("camel"));
    EXPECT_EQ(cancelled.endTime({}, meta), QStringLiteral("own"));
    EXPECT_EQ(record(R"({"status": "cancelled"})").endTime({}, meta), QStringLiteral("meta-cancelled"));
    EXPECT_EQ(record(R"({"status": "cancelled"})").endTime({}, NBTest::jsonObject(R"({"completed_at": "c"})")), QStringLiteral("c"));
    // A completed task skips cancelled_at although the same meta has one.
    EXPECT_EQ(record(R"({"status": "completed"})").endTime({}, meta), QStringLiteral("meta-completed"));
    EXPECT_EQ(record(R"({"status": "completed"})").endTime({}, {}), QString());

    struct Case {
        const char* start;
        const char* end;
        std::optional<QString> text;
    };
    // Hours are not turned into days, so a day and an hour read as 25 hours. Part of a second is
    // cut off: 0.75 s gives 0. Offsets are applied first: 08:00+08:00 is midnight UTC and
    // 09:00-01:00 is 10:00 UTC, ten hours apart. There is no text when an offset is missing, the
    // end comes before the start, the separator is a space, or "t" or "z" is in lower case.
    const Case cases[] = {
        {"2024-03-01T08:00:00Z", "2024-03-01T08:01:01Z", QStringLiteral("1 分 1 秒")},
        {"2024-03-01T08:00:00Z", "2024-03-01T09:00:00Z", QStringLiteral("1 小时 0 分 0 秒")},
        {"2024-03-01T08:00:00Z", "2024-03-02T09:01:01Z", QStringLiteral("25 小时 1 分 1 秒")},
        {"2024-03-01T08:00:00.250Z", "2024-03-01T08:00:01Z", QStringLiteral("0 秒")},
        {"2024-03-01T08:00:00+08:00", "2024-03-01T00:00:05Z", QStringLiteral("5 秒")},
        {"2024-03-01T08:00:00Z", "2024-03-01T08:00:00Z", QStringLiteral("0 秒")},
        {"2024-03-01T08:00:00", "2024-03-01T09:00:00Z", std::nullopt},
        {"2024-03-01T09:00:00Z", "2024-03-01T08:00:00Z", std::nullopt},
        {"", "2024-03-01T08:00:00Z", std::nullopt},
        {"2024-03-01 08:00:00Z", "2024-03-01T09:00:00Z", std::nullopt},
        {"2024-03-01t08:00:00Z", "2024-03-01T09:00:00Z", std::nullopt},
        {"2024-03-01T08:00:00Z", "2024-03-01T09:00:00z", std::nullopt},
        {"2024-03-01T08:00:00+08:00", "2024-03-01T09:00:00-01:00", QStringLiteral("10 小时 0 分 0 秒")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkItemRecord::duration(QString::fromLatin1(c.start), QString::fromLatin1(c.end)), c.text) << c.start << " " << c.end;
}

TEST(WorkItemRecordTest, TaskRoomsFromEveryReference)
{
    struct Case {
        const char* row;
        QSet<QString> rooms;
    };
    // A reference counts only if it starts with "!" once the prefix is removed, so "a:hs" is
    // dropped. In the last case two references to one room give a single entry.
    const Case cases[] = {
        {R"({"room_id": "room:!a:hs"})", {"!a:hs"}},
        {R"({"room_id": "a:hs"})", {}},
        {R"({"reply_route": {"channel": "matrix", "target_session": "!r:hs"}})", {"!r:hs"}},
        {R"({"reply_route": {"channel": "email", "target_session": "!r:hs"}})", {}},
        {R"({"workflow_source_room": "room:!w:hs", "source_room_id": "!w:hs"})", {"!w:hs"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record(c.row).taskRooms(), c.rooms) << c.row;
}

TEST(TaskEventTest, Dates)
{
    using NBCore::JSONValue;
    const double march = 1709281800.0; // 2024-03-01T08:30:00Z
    struct Case {
        std::optional<JSONValue> value;
        // Seconds since the epoch, or no value when the input is not accepted as a date.
        std::optional<double> seconds;
    };
    // Numbers are read as milliseconds and strings as full timestamps with an offset; the half
    // millisecond survives as 0.0005 s. The epoch itself and anything earlier is refused, in both
    // forms. A string of digits is not read as a number, and a date without a time is not enough.
    const Case cases[] = {
        {JSONValue("2024-03-01T08:30:00Z"), march},
        {JSONValue("2024-03-01T08:30:00+08:00"), march - 8 * 3600},
        {JSONValue("2024-03-01T08:30:00.250Z"), march + 0.25},
        {JSONValue(march * 1000), march},
        {JSONValue(march * 1000 + 0.5), march + 0.0005},
        {JSONValue("1970-01-01T00:00:00Z"), std::nullopt},
        {JSONValue("1969-12-31T23:59:59Z"), std::nullopt},
        {JSONValue("2024-03-01"), std::nullopt},
        {JSONValue(""), std::nullopt},
        {JSONValue("soon"), std::nullopt},
        {JSONValue(0.0), std::nullopt},
        {JSONValue(-5.0), std::nullopt},
        {JSONValue(true), std::nullopt},
        {JSONValue("1709281800000"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = NBCore::TaskEvent::date(c.value);
        // This has to be an ASSERT: the comparison below dereferences both values, which is only
        // valid once they are known to be present together.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << (c.value ? c.value->serialize().toStdString() : "absent");
        if (got) {
            // Compares with a tolerance of a few units in the last place, since the fractional
            // cases pass through floating-point division.
            EXPECT_DOUBLE_EQ(*got, *c.seconds);
        }
    }
}

} // namespace
