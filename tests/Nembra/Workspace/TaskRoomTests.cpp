/*
 * Runs archive, restore and delete of a task's room against the fixture server and checks what
 * reaches the server and what changes in the workspace. An operation first reads the room's
 * permissions with a GET and then posts the change; archive and restore read the record once more
 * to confirm it. The tests script these replies in that order, put tasks and archived rows into
 * the workspace through WorkspaceProbe, and then look at its lists, notice and request log. A
 * refused or unconfirmed change must leave the lists as they were.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/RoomOperation.h"

using namespace Nembra;
using NBFixture::Reply;

namespace {

// An empty mainTask gives a task that belongs to no other. A filled one makes the row a subtask of
// the task with that key.
NBCore::JSONObject task(const char* team, const char* key, const char* room, const char* status, const char* mainTask = "")
{
    return NBCore::JSONObject{{QStringLiteral("team_id"), QString::fromLatin1(team)},
                              {QStringLiteral("project_id"), QString()},
                              {QStringLiteral("task_id"), QString::fromLatin1(key)},
                              {QStringLiteral("room_id"), QString::fromLatin1(room)},
                              {QStringLiteral("status"), QString::fromLatin1(status)},
                              {QStringLiteral("main_task_id"), QString::fromLatin1(mainTask)}};
}

// The defaults permit both operations, so a test that passes just the archived state varies
// nothing else.
QByteArray permissions(bool archived, bool canArchive = true, bool canDelete = true)
{
    return QByteArray(R"({"is_task_room":true,"archived":)") + (archived ? "true" : "false") + R"(,"can_archive":)"
        + (canArchive ? "true" : "false") + R"(,"can_delete":)" + (canDelete ? "true" : "false") + "}";
}

class TaskRoomTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    // All three rows are linked by the key k1, but k3 belongs to another team. Deleting !room:t
    // must therefore take k1 and its subtask k2, which has a different room, and leave k3 alone.
    TaskRoomTest() : workspace(signedIn(account(), false))
    {
        WorkspaceProbe::setTasks(*workspace, QList<NBCore::JSONObject>{task("t1", "k1", "!room:t", "completed"),
                                                                       task("t1", "k2", "!other:t", "cancelled", "k1"),
                                                                       task("t2", "k3", "!far:t", "running", "k1")});
    }

    // The comparison yields a bool, which adds 1 for a POST and 0 for the permission reads.
    int posts() const
    {
        int count = 0;
        for (const NBFixture::RecordedRequest& request : server.requests())
            count += request.method == "POST";
        return count;
    }
    // Runs the operation to its end and lets its exception through. The session is dereferenced
    // here, so the workspace must be signed in.
    void change(RoomOperation operation, const char* room = "!room:t")
    {
        NBTest::waitFor(workspace->changeRoom(operation, QString::fromLatin1(room), *workspace->session()));
    }

    std::unique_ptr<Workspace> workspace;
};

TEST_F(TaskRoomTest, ADisallowedOperationSendsNoChange)
{
    struct Case {
        RoomOperation operation;
        const char* room;
        QByteArray record;
    };
    // In order: deleting a room that is not archived, archiving one that already is, restoring one
    // that is not archived, archiving without can_archive, a room id without its leading "!", and
    // an is_task_room that is the text "true" instead of a boolean.
    const QList<Case> cases{
        {RoomOperation::Delete, "!room:t", permissions(false)},
        {RoomOperation::Archive, "!room:t", permissions(true)},
        {RoomOperation::Unarchive, "!room:t", permissions(false)},
        {RoomOperation::Archive, "!room:t", permissions(false, false)},
        {RoomOperation::Archive, "room:t", permissions(false)},
        {RoomOperation::Archive, "!room:t", R"({"is_task_room":"true","archived":false,"can_archive":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        // The record is served for the malformed id too, so its refusal cannot be blamed on a
        // route that does not exist.
        server.reply("GET", QByteArray("/api/v1/task-rooms/") + c.room + "/archive", Reply::json(200, c.record));
        try {
            change(c.operation, c.room);
            ADD_FAILURE() << "allowed";
        } catch (const NBCore::APIError& error) {
            // The server answered 200. The 409 in this text is made on the client's side, so a
            // stale state reads the same as a conflict reported by the server.
            EXPECT_EQ(error.errorDescription(), QStringLiteral("请求失败（409）：房间状态或权限已变更，请刷新任务后重试。"));
        }
    }
    // A task of the room that is still running blocks its deletion.
    WorkspaceProbe::setTasks(*workspace, QList<NBCore::JSONObject>{task("t1", "k1", "!room:t", "running")});
    // This record is archived and permits deletion, which leaves the running task as the reason to
    // refuse.
    server.reply("GET", "/api/v1/task-rooms/!room:t/archive", Reply::json(200, permissions(true)));
    EXPECT_THROW(change(RoomOperation::Delete), NBCore::APIError);
    // The request log is not cleared in this test, so the count covers the six cases above as well
    // as the deletion.
    EXPECT_EQ(posts(), 0);
}

TEST_F(TaskRoomTest, ArchiveAndRestoreCorrectTheArchiveList)
{
    // The first reply answers the permission check and the second the read after the POST. With a
    // single fixed reply the archived state could not change between the two.
    server.replies("GET", "/api/v1/task-rooms/!room:t/archive",
                   {Reply::json(200, permissions(false)), Reply::json(200, R"({"archived":true})")});
    server.reply("POST", "/api/v1/task-rooms/!room:t/archive", Reply::json(200, "{}"));
    WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{});
    Draft draft;
    // A draft waiting in the room's queue can no longer be sent once the room is archived. It
    // stays in the queue and is marked as failed, so the text is not lost.
    workspace->setQueues({{QStringLiteral("!room:t"), {QueuedDraft(draft, Execution{})}}});
    const qint64 revision = workspace->resourceRevision();
    change(RoomOperation::Archive);
    EXPECT_TRUE(workspace->isArchived(QStringLiteral("!room:t")));
    EXPECT_EQ(workspace->archived().size(), 1);
    EXPECT_TRUE(workspace->queues().value(QStringLiteral("!room:t")).first().failed);
    EXPECT_EQ(workspace->taskNotice(), QStringLiteral("协作房间已归档。历史消息和产物已保留。"));
    EXPECT_EQ(workspace->resourceRevision(), revision + 1);
    EXPECT_EQ(workspace->tasks().size(), 3);
    // Index 0 is the permission check, so index 1 is the POST. Its body is an empty JSON object,
    // not an empty string.
    EXPECT_EQ(server.requests().value(1).body, "{}");

    // The room is listed twice here. Restoring has to remove every row with its id; stopping at
    // the first would leave the room archived.
    WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{
        NBCore::JSONObject{{QStringLiteral("room_id"), QStringLiteral("!room:t")}},
        NBCore::JSONObject{{QStringLiteral("room_id"), QStringLiteral("!room:t")}, {QStringLiteral("x"), 1}}});
    server.replies("GET", "/api/v1/task-rooms/!room:t/archive",
                   {Reply::json(200, permissions(true)), Reply::json(200, R"({"archived":false})")});
    server.reply("POST", "/api/v1/task-rooms/!room:t/unarchive", Reply::json(200, "{}"));
    change(RoomOperation::Unarchive);
    EXPECT_TRUE(workspace->archived().isEmpty());
    EXPECT_EQ(workspace->taskNotice(), QStringLiteral("协作房间已恢复，可以继续发送消息。"));
}

TEST_F(TaskRoomTest, AConfirmationThatDisagreesFailsAndChangesNothing)
{
    // The POST succeeds, but the second read still reports archived as false. The state read back
    // decides, so the operation fails and no row is added.
    server.replies("GET", "/api/v1/task-rooms/!room:t/archive",
                   {Reply::json(200, permissions(false)), Reply::json(200, R"({"archived":false})")});
    server.reply("POST", "/api/v1/task-rooms/!room:t/archive", Reply::json(200, "{}"));
    EXPECT_THROW(change(RoomOperation::Archive), NBCore::APIError);
    EXPECT_TRUE(workspace->archived().isEmpty());
}

TEST_F(TaskRoomTest, DeleteRemovesTheRoomsTasksWithTheirTeamsSubtasksAndForgetsTheRoom)
{
    // Puts the room into the Matrix state through a sync, since otherwise its absence after the
    // deletion would prove nothing.
    workspace->apply(MacSync::fromJSON(NBTest::jsonObject(R"({"next_batch":"s","rooms":{"join":{"!room:t":{"timeline":{"events":[]}}}}})")));
    WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{NBCore::JSONObject{{QStringLiteral("room_id"), QStringLiteral("!room:t")}}});
    WorkItemRecord open{task("t1", "k1", "!room:t", "completed")};
    WorkSelection selection;
    // The selection holds the record's own id, not the raw task_id k1. With this task open, the
    // deletion has to clear the selection too.
    selection.task = open.id();
    workspace->setWork(selection);
    server.reply("GET", "/api/v1/task-rooms/!room:t/archive", Reply::json(200, permissions(true)));
    // The 3 is no user id and is skipped, which is why the notice below speaks of 2 members and
    // not of 3.
    server.reply("POST", "/api/v1/task-rooms/!room:t/delete", Reply::json(200, R"({"deleted":true,"failed_to_kick_users":["@a","@b",3]})"));
    change(RoomOperation::Delete);
    // k1 goes with its room and k2 as its subtask in team t1. k3 also names k1 as its main task,
    // but in team t2, where k1 would be another task.
    ASSERT_EQ(workspace->tasks().size(), 1);
    EXPECT_EQ(WorkItemRecord(workspace->tasks().first()).team(), QStringLiteral("t2"));
    EXPECT_FALSE(workspace->work().task.has_value());
    EXPECT_TRUE(workspace->archived().isEmpty());
    EXPECT_FALSE(workspace->matrix().rooms.contains(QStringLiteral("!room:t")));
    EXPECT_EQ(workspace->taskNotice(), QStringLiteral("房间已删除，2 名成员未能移出。"));

    WorkspaceProbe::setTasks(*workspace, QList<NBCore::JSONObject>{task("t1", "k9", "!room:t", "completed")});
    // A failed_to_kick_users that is not a list counts as no failures. The deletion itself is
    // confirmed, so the plain success notice appears.
    server.reply("POST", "/api/v1/task-rooms/!room:t/delete", Reply::json(200, R"({"deleted":true,"failed_to_kick_users":"none"})"));
    change(RoomOperation::Delete);
    EXPECT_EQ(workspace->taskNotice(), QStringLiteral("已永久删除协作房间及关联任务文件。"));

    // Only the boolean true confirms a deletion; the text "yes" does not, even with status 200.
    server.reply("POST", "/api/v1/task-rooms/!room:t/delete", Reply::json(200, R"({"deleted":"yes"})"));
    EXPECT_THROW(change(RoomOperation::Delete), NBCore::APIError);
}

TEST_F(TaskRoomTest, SigningOutDuringTheChangeLeavesTheNewStateAlone)
{
    Reply held = Reply::json(200, "{}");
    held.held = true;
    server.reply("GET", "/api/v1/task-rooms/!room:t/archive", Reply::json(200, permissions(false)));
    server.reply("POST", "/api/v1/task-rooms/!room:t/archive", held);
    // Started without waiting, unlike change(), so that the test can sign out while the operation
    // is suspended.
    QCoro::Task<> changing = workspace->changeRoom(RoomOperation::Archive, QStringLiteral("!room:t"), *workspace->session());
    // Signing out before the POST has arrived would test a different moment. Here the server has
    // the change and its answer is still outstanding.
    ASSERT_TRUE(NBTest::waitUntil([&] { return posts() == 1; }));
    NBTest::waitFor(workspace->logout());
    server.releaseHeld();
    // The operation must end without an exception. It finds its session gone, so it writes neither
    // a notice nor an archived row into the signed-out workspace.
    NBTest::waitFor(std::move(changing));
    EXPECT_FALSE(workspace->taskNotice().has_value());
    EXPECT_TRUE(workspace->archived().isEmpty());
}

} // namespace
