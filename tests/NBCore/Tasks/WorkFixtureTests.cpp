// A project's workflow, the task list and one task's snapshot, read together as a client would.

#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/Workflow.h"
#include "NBCore/Tasks/TaskIndex.h"
#include "NBCore/Tasks/TaskLink.h"
#include "NBCore/Tasks/TaskSnapshot.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

template <typename T>
T fixture(const char* name)
{
    return Decoding::parse<T>(NBTest::readFile(NBTest::testDataPath(QStringLiteral("work/") + QLatin1String(name))));
}

QString describe(const WorkspaceFile& file)
{
    QString text = file.name + u'|' + file.declaredPath.value_or(QStringLiteral("-")) + u'|'
        + (file.isResult ? u'R' : u'-');
    if (const auto* artifact = file.artifactSource())
        text += u'|' + artifact->task + u'|' + artifact->id.value_or(QStringLiteral("-"));
    return text;
}

QStringList describe(const QList<WorkspaceFile>& files)
{
    QStringList texts;
    for (const WorkspaceFile& file : files)
        texts.append(describe(file));
    return texts;
}

QString describe(const BoardTask& row)
{
    return QStringList{row.id,
                       row.taskID,
                       row.projectID,
                       row.teamID.value_or(QStringLiteral("<none>")),
                       row.title,
                       row.projectTitle,
                       row.status,
                       row.assignee,
                       row.roomID.value_or(QStringLiteral("<none>")),
                       row.summary.value_or(QStringLiteral("<none>"))}
        .join(u'|');
}

QStringList nodeIDs(const QList<TaskNode>& nodes)
{
    QStringList ids;
    for (const TaskNode& node : nodes)
        ids.append(node.id);
    return ids;
}

} // namespace

class WorkFixture : public ::testing::Test {
protected:
    Workflow workflow = fixture<Workflow>("workflow.json");
    TaskIndex index = fixture<TaskIndex>("tasks.json");
    TaskSnapshot snapshot = fixture<TaskSnapshot>("snapshot.json");
};

TEST_F(WorkFixture, BoardRows)
{
    ASSERT_TRUE(index.tasks);
    EXPECT_EQ(index.complete, true);
    const QList<BoardTask> rows = TaskRecord::merge(*index.tasks, workflow.boardTasks());
    QStringList described;
    for (const BoardTask& row : rows)
        described.append(describe(row));
    EXPECT_EQ(described, QStringList({
                             // The first detail of the own project wins; its empty assignee and room count.
                             "t1/p1/a|a|p1|t1|调研|发布准备|submitted||!a:hs|完成调研",
                             "t1/p1/b|b|p1|t1|开发|发布准备|in_progress|未分配|!b:hs|<none>",
                             "t1/p1/c|c|p1|t1|测试|发布准备|pending|w3|!proj:hs|<none>",
                             "t1/p1/b|b|p1|t1|开发（副本）|发布准备|pending|未分配|!b:hs|<none>",
                             // Top-level records that no row covers, in record order.
                             "t1//x1|x1||t1|独立任务|t1|running|未分配|!x1:hs|<none>",
                             "//x4|x4||<none>||||未分配|!x4:hs|<none>",
                             "t2/p9/x5|x5|p9|t2|x5|p9||bob|<none>|<none>",
                         }));
    EXPECT_EQ(rows[0].stage(), TaskStage(TaskStage::Review));
    EXPECT_TRUE(rows[1].projectFiles.isEmpty());
    EXPECT_TRUE(rows[4].projectFiles.isEmpty());
    EXPECT_EQ(index.tasks->at(1).created_at, JSONValue(1700000000));
    EXPECT_FALSE(index.tasks->at(5).created_at);
    EXPECT_EQ(index.tasks->at(2).depends_on, std::nullopt);
    EXPECT_EQ(index.tasks->at(1).depends_on, QStringList());
}

TEST_F(WorkFixture, DeclaredOutputFiles)
{
    const QList<BoardTask> rows = workflow.boardTasks();
    // Unsafe, foreign, duplicate and non-text paths are left out; a stored artifact counts only as the result.
    EXPECT_EQ(describe(rows[0].projectFiles),
              QStringList({"report.md|shared/tasks/a/report.md|R|a|-",
                           "docs/notes.md|shared/tasks/a/workspace/docs/notes.md|-|a|-",
                           "plan.md|shared/projects/p1/plan.md|-|a|-",
                           "workspace/plan.md|shared/projects/p1/workspace/plan.md|-|a|-"}));
    const WorkspaceFile& result = rows[0].projectFiles[0];
    EXPECT_EQ(result.project, QStringLiteral("p1"));
    EXPECT_EQ(result.artifactSource()->team, QStringLiteral("t1"));
    EXPECT_EQ(result.path(), QStringList({"projects", "p1", "tasks", "a", "artifact"}));
    EXPECT_EQ(result.query(), (QMap<QString, QString>{{"team", "t1"}}));
    EXPECT_EQ(rows[0].projectFiles[1].query(),
              (QMap<QString, QString>{{"team", "t1"}, {"path", "shared/tasks/a/workspace/docs/notes.md"}}));
    EXPECT_EQ(rows[0].projectFiles[1].localName(), QStringLiteral("notes.md"));
}

TEST_F(WorkFixture, MergedOutputFiles)
{
    const BoardTask row = workflow.boardTasks().first();
    ASSERT_TRUE(snapshot.task.artifacts);
    const QList<WorkspaceFile> files = row.outputFiles(*snapshot.task.artifacts, std::nullopt);
    // The result is found through the declared files; the repeated artifact and the input are dropped, and
    // the declared task file that repeats an artifact's name gives way to it.
    EXPECT_EQ(describe(files), QStringList({
                                   "report.md|-|R|a|art-1",
                                   "x.md|-|-|other|-",
                                   "../escape.md|-|-|a|-",
                                   "dir/chart.png|-|-|a|-",
                                   "docs/notes.md|shared/tasks/a/workspace/docs/notes.md|-|a|-",
                                   "plan.md|shared/projects/p1/plan.md|-|a|-",
                                   "workspace/plan.md|shared/projects/p1/workspace/plan.md|-|a|-",
                               }));
    EXPECT_EQ(files[0].size, 2048);
    EXPECT_EQ(files[0].query(), (QMap<QString, QString>{{"team", "t1"}, {"artifactId", "art-1"}, {"version", "v1"}}));
    EXPECT_EQ(files[0].localName(), QStringLiteral("report.md"));
    EXPECT_FALSE(files[2].localName());
    EXPECT_EQ(files[3].localName(), QStringLiteral("chart.png"));
    EXPECT_EQ(files[3].query(), (QMap<QString, QString>{{"team", "t1"}, {"name", "dir/chart.png"}, {"version", "v2"}}));
}

TEST_F(WorkFixture, TaskLinks)
{
    const QList<BoardTask> rows = TaskRecord::merge(*index.tasks, workflow.boardTasks());
    const auto link = TaskLink::read(QStringLiteral("请看 [查看任务](#workbench/tasks/a/collaboration?room=%21a%3Ahs) 谢谢"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, QStringLiteral("请看  谢谢"));
    EXPECT_EQ(describe(*link->resolve(rows)), describe(rows[0]));
    // Two rows of task b share the room: no answer rather than a guess.
    EXPECT_FALSE(TaskLink::read(QStringLiteral("[查看任务](#workbench/tasks/b/collaboration?room=%21b%3Ahs)"))->resolve(rows));
    EXPECT_EQ(TaskLink::read(QStringLiteral("[查看任务](#workbench/tasks/x1/collaboration?room=!x1:hs)"))->resolve(rows)->id,
              QStringLiteral("t1//x1"));
    EXPECT_FALSE(TaskLink::read(QStringLiteral("[查看任务](#workbench/tasks/x5/collaboration?room=!x5:hs)"))->resolve(rows));
}

TEST_F(WorkFixture, SnapshotAndLayers)
{
    const TaskSnapshot::Detail& task = snapshot.task;
    EXPECT_EQ(task.id, QStringLiteral("a"));
    EXPECT_EQ(task.roomId, QStringLiteral("!a:hs"));
    EXPECT_FALSE(task.spec);
    const QList<BoardTask> rows = TaskRecord::merge(*index.tasks, workflow.boardTasks());
    EXPECT_TRUE(task.matches(rows[0]));
    EXPECT_FALSE(task.matches(rows[1]));

    ASSERT_TRUE(task.nodes);
    const QList<QList<TaskNode>> layers = TaskNode::layers(*task.nodes);
    QList<QStringList> ids;
    for (const QList<TaskNode>& layer : layers)
        ids.append(nodeIDs(layer));
    // A dependency on a node id or on an unknown task holds nothing back; n9 shares the placed task A and
    // goes with it; the cycle D/E, the self-dependent S and F waiting for S end in the final layer.
    EXPECT_EQ(ids, QList<QStringList>({{"n1", "n8"}, {"n2"}, {"n3"}, {"n4", "n5", "n6", "n7"}}));
}
