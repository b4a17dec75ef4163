/*
 * Tests how task list records become board rows and how a task link in a message finds its row.
 * Records are decoded strictly, then merge appends those that stand for new top-level tasks to the
 * workflow's rows. For links, read cuts the link out of the text and decodes its ids, and resolve
 * looks for the single row with that task and room.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Tasks/TaskIndex.h"
#include "NBCore/Tasks/TaskLink.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;

namespace {

TaskRecord record(const char* json)
{
    return Decoding::decode<TaskRecord>(NBTest::json(json));
}

// The default id has the team/project/task form that merged records also get. Pass an id to tell
// apart two rows of the same task.
BoardTask row(const QString& taskID, std::optional<QString> roomID, const QString& id = {})
{
    return BoardTask{id.isEmpty() ? QStringLiteral("t/p/") + taskID : id, taskID, "p", "t", taskID, "P", "pending",
                     unassignedText(), std::move(roomID), std::nullopt};
}

} // namespace

TEST(TaskRecord, Strictness)
{
    using R = TaskRecord;
    NBTest::expectStrictFields<R>(
        R"({"task_id": "t", "parent_task_id": "p", "main_task_id": "m", "task_kind": "k", "title": "T",
            "status": "s", "assigned_to": "a", "team_id": "tm", "project_id": "pr", "room_id": "!r",
            "source_room_id": "!s", "depends_on": ["d"], "created_at": 5})",
        {requiredField<R>("task_id"),
         optionalField<R>("parent_task_id", [](const R& r) { return r.parent_task_id.has_value(); }),
         optionalField<R>("main_task_id", [](const R& r) { return r.main_task_id.has_value(); }),
         optionalField<R>("task_kind", [](const R& r) { return r.task_kind.has_value(); }),
         optionalField<R>("title", [](const R& r) { return r.title.has_value(); }),
         optionalField<R>("status", [](const R& r) { return r.status.has_value(); }),
         optionalField<R>("assigned_to", [](const R& r) { return r.assigned_to.has_value(); }),
         optionalField<R>("team_id", [](const R& r) { return r.team_id.has_value(); }),
         optionalField<R>("project_id", [](const R& r) { return r.project_id.has_value(); }),
         optionalField<R>("room_id", [](const R& r) { return r.room_id.has_value(); }),
         optionalField<R>("source_room_id", [](const R& r) { return r.source_room_id.has_value(); }),
         optionalField<R>("depends_on", [](const R& r) { return r.depends_on.has_value(); }),
         optionalField<R>("created_at", [](const R& r) { return r.created_at.has_value(); }, true)});
    // Errors inside carry outwards: the number 2 among the dependencies rejects the record, and
    // one record without task_id rejects the index.
    EXPECT_THROW(record(R"({"task_id": "t", "depends_on": ["a", 2]})"), DecodeError);
    EXPECT_THROW(Decoding::decode<TaskIndex>(NBTest::json(R"({"tasks": [{"task_id": "a"}, {"title": "b"}]})")), DecodeError);
    EXPECT_THROW(Decoding::decode<TaskIndex>(NBTest::json(R"({"complete": "true"})")), DecodeError);
    // An empty object still decodes, with no task list and without counting as complete.
    const TaskIndex empty = Decoding::decode<TaskIndex>(NBTest::json("{}"));
    EXPECT_FALSE(empty.complete);
    EXPECT_FALSE(empty.tasks);
}

TEST(TaskRecord, MergeKeepsWorkflowRowsAndFirstRecords)
{
    // The room keeps its prefix and the title differs from the record's, so a change to either by
    // merge would show when the whole row is compared.
    BoardTask workflowRow = row("a", QStringLiteral("room:!keep"));
    workflowRow.title = QStringLiteral("from the workflow");
    // Eight records add four rows. The workflow row covers a; e is an execution, s has a parent,
    // and the second m repeats an id. The first m stays, since an empty parent counts as none and
    // a main task id does not make it a child.
    const QList<BoardTask> rows = TaskRecord::merge(
        {record(R"({"task_id": "a", "team_id": "t", "project_id": "p", "title": "from the list"})"),
         record(R"({"task_id": "e", "task_kind": "execution"})"),
         record(R"({"task_id": "s", "parent_task_id": "a"})"),
         record(R"({"task_id": "m", "main_task_id": "other", "parent_task_id": ""})"),
         record(R"({"task_id": "m", "title": "second"})"),
         record(R"({"task_id": "r", "room_id": "", "source_room_id": "room:!src"})"),
         record(R"({"task_id": "q", "room_id": "room:"})"),
         record(R"({"task_id": "u", "team_id": "t", "project_id": ""})")},
        {workflowRow});
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], workflowRow);  // rooms of workflow rows are never altered
    // Missing team and project leave their places in the id empty. The title falls back to the
    // task id, not to "second" from the dropped repeat.
    EXPECT_EQ(rows[1].id, QStringLiteral("//m"));
    EXPECT_EQ(rows[1].title, QStringLiteral("m"));
    EXPECT_EQ(rows[1].status, QString());
    EXPECT_FALSE(rows[1].teamID);
    // The empty room_id gives way to source_room_id, and room:!src loses its prefix.
    EXPECT_EQ(rows[2].roomID, QStringLiteral("!src"));
    // "room:" alone is not empty, so it is taken, and only its prefix goes.
    EXPECT_EQ(rows[3].roomID, QString());
    // The empty project leaves a gap in the id, and the project title falls back to the team.
    EXPECT_EQ(rows[4].id, QStringLiteral("t//u"));
    EXPECT_EQ(rows[4].projectTitle, QStringLiteral("t"));
    EXPECT_EQ(rows[4].projectID, QString());
}

TEST(TaskLink, Reading)
{
    // The room %21r%3Ahs decodes to !r:hs. Cutting out the link leaves the space on both sides of
    // it, hence two in the text, while outer whitespace is trimmed.
    const auto link = TaskLink::read(
        QStringLiteral("  some text [查看任务](#workbench/tasks/t1/collaboration?room=%21r%3Ahs) more text\n"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, QStringLiteral("some text  more text"));
    EXPECT_TRUE(link->resolve({row("t1", QStringLiteral("!r:hs"))}));

    // Decoded ids: UTF-8 escapes, literal non-ASCII text and a "%2F" inside the task id.
    const auto encoded = TaskLink::read(QStringLiteral("[查看任务](#workbench/tasks/%E4%BB%BB%2F务/collaboration?room=!房:hs)"));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->text, QString());
    // The link has to be cut at its slashes before decoding, otherwise the slash from %2F would
    // split the task id.
    EXPECT_TRUE(encoded->resolve({row(QStringLiteral("任/务"), QStringLiteral("!房:hs"))}));

    // In order: no link, a room without !, an empty task id, no closing bracket, a second
    // /collaboration?room= part, none at all, broken percent escapes, bytes that are not UTF-8
    // (%FF, and %C3 without its second byte), and another label.
    const char* rejected[] = {
        "no link here",
        "[查看任务](#workbench/tasks/t1/collaboration?room=r%3Ahs)",
        "[查看任务](#workbench/tasks//collaboration?room=%21r)",
        "[查看任务](#workbench/tasks/t1/collaboration?room=%21r",
        "[查看任务](#workbench/tasks/t1/collaboration?room=%21r/collaboration?room=%21s)",
        "[查看任务](#workbench/tasks/t1?room=%21r)",
        "[查看任务](#workbench/tasks/t%2/collaboration?room=%21r)",
        "[查看任务](#workbench/tasks/t%zz/collaboration?room=%21r)",
        "[查看任务](#workbench/tasks/t1/collaboration?room=%21r%)",
        "[查看任务](#workbench/tasks/%FF/collaboration?room=%21r)",
        "[查看任务](#workbench/tasks/t1/collaboration?room=%21%C3)",
        "[查看](#workbench/tasks/t1/collaboration?room=%21r)",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(TaskLink::read(QString::fromUtf8(text))) << text;

    // The first marker decides, even when a later one would be well-formed.
    EXPECT_FALSE(TaskLink::read(QStringLiteral("[查看任务](#workbench/tasks//collaboration?room=!r) "
                                               "[查看任务](#workbench/tasks/t/collaboration?room=!r)")));
}

TEST(TaskLink, ResolvesOnlyOneRow)
{
    const auto link = TaskLink::read(QStringLiteral("[查看任务](#workbench/tasks/t1/collaboration?room=!r)"));
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->resolve({}));
    EXPECT_FALSE(link->resolve({row("t1", std::nullopt)}));
    EXPECT_FALSE(link->resolve({row("t1", QStringLiteral("!other"))}));
    // Both rows fit equally well, so neither is chosen.
    EXPECT_FALSE(link->resolve({row("t1", QStringLiteral("!r"), "a/p/t1"), row("t1", QStringLiteral("!r"), "b/p/t1")}));
    // A row without a room is no candidate, so sharing the task id does not make a conflict and x
    // is the one match.
    EXPECT_EQ(link->resolve({row("t1", std::nullopt), row("t1", QStringLiteral("!r"), "x")})->id, QStringLiteral("x"));
}
