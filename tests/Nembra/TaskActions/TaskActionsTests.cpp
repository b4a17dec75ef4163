// The task actions menu against the fixture deployment: which items it offers, the texts of its
// confirmations, and what cancelling tasks and changing the room send, report and leave behind.
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/TaskActions/TaskActions.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::jsonObject;

namespace {

// The defaults describe a running task in `!r:x`, the room the fixture gives the menu, so a test
// spells out a status or room only where it matters. The title is read as UTF-8, the other
// arguments as Latin-1.
NBCore::JSONObject mainTask(const char* key, const char* title, const char* status = "in_progress", const char* room = "!r:x")
{
    return NBCore::JSONObject{{QStringLiteral("task_id"), QString::fromLatin1(key)},
                              {QStringLiteral("team_id"), QStringLiteral("t")},
                              {QStringLiteral("task_kind"), QStringLiteral("main")},
                              {QStringLiteral("title"), QString::fromUtf8(title)},
                              {QStringLiteral("status"), QString::fromLatin1(status)},
                              {QStringLiteral("room_id"), QString::fromLatin1(room)}};
}

// The key is spliced into the JSON unescaped, so it must be plain text. Passing another key than
// the one in the request path yields a well-formed answer about the wrong task, which the failure
// case below relies on.
QByteArray cancelled(const char* key, const char* projection = "applied")
{
    // The quote before each closing `)"` belongs to the JSON. `cancelled("a")` begins
    // `{"task":{"id":"a",` and ends `"projection":"applied"}`.
    return QByteArray(R"({"task":{"id":")") + key + R"(","team":"t","status":"cancelled"},"cancellation":{"id":"c","reason":"不再需要"},"projection":")"
        + projection + R"("})";
}

// Both rooms grant archiving and deletion and differ just in `archived`, so a difference in the
// offered items comes from that flag and not from a missing permission.
const char* openRoom = R"({"is_task_room":true,"archived":false,"can_archive":true,"can_delete":true})";
const char* archivedRoom = R"({"is_task_room":true,"archived":true,"can_archive":true,"can_delete":true})";

// Two lists of tasks matter here: the workspace's records, set through `setRecords`, and the
// targets handed to the menu, built with `records`. Tests keep them equal, or let them drift apart
// to imitate a change between opening the confirmation and sending it.
class TaskActionsTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    TaskActionsTest() : workspace(signedIn(account(), false))
    {
        actions.setWorkspace(workspace.get());
        actions.setRoom(QStringLiteral("!r:x"));
        actions.setTitle(QStringLiteral("T"));
        // The callback finishes without suspending and just counts, so a test can tell a reload
        // from the `GET tasks` refresh that `refreshed` looks for.
        actions.setReload([this]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
    }

    void setRecords(const QList<NBCore::JSONObject>& rows) { WorkspaceProbe::setTasks(*workspace, rows); }
    QList<WorkItemRecord> records(const QList<NBCore::JSONObject>& rows) const
    {
        QList<WorkItemRecord> found;
        for (const NBCore::JSONObject& row : rows)
            found.append(WorkItemRecord(row));
        return found;
    }
    // Controller requests in order, as "METHOD path".
    QStringList asked() const
    {
        QStringList found;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            // The prefix is 8 characters long, so `/api/v1/tasks/a/cancel` becomes
            // `tasks/a/cancel`. Requests outside that path are dropped and do not disturb the
            // exact comparisons.
            if (request.path.startsWith("/api/v1/"))
                found.append(QString::fromUtf8(request.method + ' ' + request.path.mid(8)));
        }
        return found;
    }
    QStringList posts() const { return asked().filter(QRegularExpression("^POST ")); }
    // The list is searched for a whole entry, so a request for a single task does not count as a
    // refresh.
    bool refreshed() const { return asked().contains(QStringLiteral("GET tasks")); }

    // Declared before `actions`, which holds a pointer to it: members are destroyed in reverse
    // order, so the workspace outlives the menu.
    std::unique_ptr<Workspace> workspace;
    TaskActions actions;
    int reloads = 0;
};

// Flattens each item to its action name with `!` added when it is destructive, so order, presence
// and the flag are compared in one list, such as `unarchive`, `delete!`.
QStringList actionsOf(const TaskActions& actions)
{
    QStringList found;
    for (const QVariant& item : actions.items())
        found.append(item.toMap().value("action").toString() + (item.toMap().value("destructive").toBool() ? "!" : ""));
    return found;
}

} // namespace

TEST_F(TaskActionsTest, TheItemsFollowThePermissionsTheRecordsAndTheTargets)
{
    // With `targets` set, the row's records double as cancel targets; otherwise the menu has none.
    struct Case {
        const char* name;
        const char* room;
        const char* permissions;
        QList<NBCore::JSONObject> records;
        bool targets;
        QStringList items;
    };
    // Cancelling depends on having targets, not on their status: the open room offers it for a
    // completed task. Deletion needs an archived room and no running task, so `can_delete` alone
    // is not enough: a cancelled record lets it through, while one in progress withholds it.
    const QList<Case> cases{
        {"nothing applies", "!r:x", R"({"is_task_room":true,"archived":false})", {mainTask("a", "A")}, false, {}},
        {"targets alone", "!r:x", R"({})", {mainTask("a", "A")}, true, {"cancel!"}},
        {"an open room is never deleted", "!r:x", openRoom, {mainTask("a", "A", "completed")}, true, {"cancel!", "archive"}},
        {"an archived room never offers archiving", "!r:x", archivedRoom, {mainTask("a", "A", "cancelled")}, false, {"unarchive", "delete!"}},
        {"a running task keeps the room from deletion", "!r:x", archivedRoom, {mainTask("a", "A")}, false, {"unarchive"}},
        {"not a Matrix room id", "r:x", openRoom, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One menu serves all rows, so every input is set again on each pass; an empty target list
        // clears what the row before left.
        setRecords(c.records);
        actions.setRoom(QString::fromLatin1(c.room));
        actions.setPermissions(jsonObject(c.permissions));
        actions.setTargets(c.targets ? records(c.records) : QList<WorkItemRecord>());
        EXPECT_EQ(actionsOf(actions), c.items);
        EXPECT_EQ(actions.shown(), !c.items.isEmpty());
    }
}

TEST_F(TaskActionsTest, TheConfirmationTexts)
{
    // Task C lies in another room. It still appears in the cancel text, which lists the targets,
    // but not in the deletion text, which lists the records of the room: A and B.
    setRecords({mainTask("a", "A", "completed"), mainTask("b", "B", "completed"), mainTask("c", "C", "completed", "!elsewhere:x")});
    actions.setPermissions(jsonObject(openRoom));
    actions.setTargets(records({mainTask("a", "A"), mainTask("b", "B"), mainTask("c", "C")}));
    struct Case {
        const char* action;
        QString title;
        QString message;
    };
    // An empty title marks the cancel row, whose text is read from `cancelMessage`; the other rows
    // use the operation's title and message.
    const QList<Case> cases{
        {"cancel", "", "将取消「T」中的未完成工作，保留已有结果。\nA、B、C"},
        {"archive", "归档协作房间", "「T」\n!r:x\n归档后所有成员只能回看消息和产物，排队消息暂停。归档不会取消正在执行的任务。"},
        {"unarchive", "恢复协作房间", "「T」\n!r:x\n恢复后成员可以继续协作。暂停的排队消息需要手动重试。"},
        {"delete", "永久删除", "「T」\n!r:x\n将永久删除房间全部消息及关联任务文件，无法恢复。\nA、B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        actions.choose(QString::fromLatin1(c.action));
        EXPECT_EQ(actions.cancelling(), c.title.isEmpty());
        EXPECT_EQ(actions.operationTitle(), c.title);
        EXPECT_EQ(c.title.isEmpty() ? actions.cancelMessage() : actions.operationMessage(), c.message);
        // Closing must reset both kinds of confirmation, since the next row opens another one on
        // the same menu.
        actions.dismiss();
        EXPECT_FALSE(actions.cancelling());
        EXPECT_TRUE(actions.operationName().isEmpty());
    }

    // With no records there are no titles to list, and the text ends at the line break that would
    // precede them.
    setRecords({});
    actions.choose(QStringLiteral("delete"));
    EXPECT_TRUE(actions.operationMessage().endsWith(QStringLiteral("无法恢复。\n")));
}

TEST_F(TaskActionsTest, ABlankReasonCannotBeConfirmedAndAnAbandonedOneStays)
{
    setRecords({mainTask("a", "A")});
    actions.setTargets(records({mainTask("a", "A")}));
    actions.choose(QStringLiteral("cancel"));
    // Whitespace of any kind counts as no reason. Confirming then leaves the confirmation open and
    // posts nothing.
    actions.setReason(QStringLiteral(" \n\t "));
    EXPECT_FALSE(actions.reasonGiven());
    actions.confirm();
    EXPECT_TRUE(actions.cancelling());
    EXPECT_TRUE(posts().isEmpty());

    actions.setReason(QStringLiteral("稍后再说"));
    EXPECT_TRUE(actions.reasonGiven());
    // Dismissing closes the confirmation but keeps the typed reason, which is there again when
    // cancelling is chosen anew.
    actions.dismiss();
    actions.choose(QStringLiteral("cancel"));
    EXPECT_EQ(actions.reason(), QStringLiteral("稍后再说"));
}

TEST_F(TaskActionsTest, CancellingGoesTaskByTaskAndStopsAtTheFirstFailure)
{
    struct Case {
        const char* name;
        QList<QByteArray> keys;
        QList<Reply> replies;
        QStringList posted;
        QString notice;
        std::optional<QString> error;
        bool reasonKept;
    };
    // The projection picks the notice: `pending` reports that subtasks are still syncing,
    // `applied` gives the count. In the last row the answer for `b` names task `x`, so it fails
    // despite status 200. The count stays at 1 of 3, and the reply prepared for `c` is not asked
    // for.
    const QList<Case> cases{
        {"one pending", {"a"}, {Reply::json(200, cancelled("a", "pending"))}, {"POST tasks/a/cancel"},
         "主任务已取消，子任务同步中。已完成的结果保留。", std::nullopt, false},
        {"three that succeed", {"a", "b", "c"},
         {Reply::json(200, cancelled("a")), Reply::json(200, cancelled("b")), Reply::json(200, cancelled("c"))},
         {"POST tasks/a/cancel", "POST tasks/b/cancel", "POST tasks/c/cancel"}, "已确认取消 3 / 3 个任务，保留已有结果。", std::nullopt, false},
        {"the second of three fails", {"a", "b", "c"},
         {Reply::json(200, cancelled("a")), Reply::json(200, cancelled("x")), Reply::json(200, cancelled("c"))},
         {"POST tasks/a/cancel", "POST tasks/b/cancel"}, "已确认取消 1 / 3 个任务，保留已有结果。", "服务返回了无法识别的响应。", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<NBCore::JSONObject> rows;
        for (qsizetype i = 0; i < c.keys.size(); ++i) {
            // The title is the key in upper case; the temporary lives until the call ends, by
            // which time `mainTask` has copied it into a string.
            rows.append(mainTask(c.keys[i].constData(), c.keys[i].toUpper().constData()));
            server.reply("POST", "/api/v1/tasks/" + c.keys[i] + "/cancel", c.replies[i]);
        }
        setRecords(rows);
        // Workspace, server and counter are shared by the rows, so what the previous row left is
        // cleared before anything is measured.
        workspace->setError(std::nullopt);
        server.clearRequests();
        reloads = 0;
        actions.setTargets(records(rows));
        actions.choose(QStringLiteral("cancel"));
        actions.setReason(QStringLiteral(" 不再需要 "));
        // Calls `cancel` directly instead of `confirm`, because it returns a task that can be
        // waited for.
        NBTest::waitFor(actions.cancel(records(rows), actions.reason()));
        EXPECT_EQ(posts(), c.posted);
        EXPECT_EQ(workspace->taskNotice(), c.notice);
        EXPECT_EQ(workspace->error(), c.error);
        // The reason is cleared when all cancellations succeed and kept when one fails.
        EXPECT_EQ(actions.reason().isEmpty(), !c.reasonKept);
        // The refresh and the reload follow a failure as well, since some tasks may already have
        // been cancelled by then.
        EXPECT_TRUE(refreshed());
        EXPECT_EQ(reloads, 1);
        EXPECT_FALSE(workspace->changingTask());
    }
}

TEST_F(TaskActionsTest, ChangesSinceTheConfirmationSendNothing)
{
    setRecords({mainTask("a", "A")});
    actions.setTargets(records({mainTask("a", "A")}));
    actions.choose(QStringLiteral("cancel"));
    // The record moves from `in_progress` to `submitted` while the confirmation is open, but the
    // targets passed on still carry the old status. The mismatch is found before posting, so the
    // 409 text appears although no cancellation was sent; the refresh and reload still run.
    setRecords({mainTask("a", "A", "submitted")});
    NBTest::waitFor(actions.cancel(records({mainTask("a", "A")}), QStringLiteral("原因")));
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_EQ(workspace->error(), QStringLiteral("请求失败（409）：任务已变化，请先刷新。"));
    EXPECT_TRUE(refreshed());
    EXPECT_EQ(reloads, 1);

    server.clearRequests();
    workspace->setError(std::nullopt);
    // Now both records exist and stay unchanged; what grows after the confirmation opened is the
    // target list, from A to A and B.
    setRecords({mainTask("a", "A"), mainTask("b", "B")});
    actions.setTargets(records({mainTask("a", "A")}));
    actions.choose(QStringLiteral("cancel"));
    actions.setReason(QStringLiteral("原因"));
    actions.setTargets(records({mainTask("a", "A"), mainTask("b", "B")}));
    actions.confirm();
    EXPECT_EQ(workspace->error(), QStringLiteral("待取消任务已变化，请重新确认。"));
    // Unlike the changed record above, a changed target list is refused before any request, the
    // refresh included.
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_FALSE(workspace->changingTask());
}

TEST_F(TaskActionsTest, NothingStartsWhileAnotherActionRuns)
{
    setRecords({mainTask("a", "A")});
    actions.setTargets(records({mainTask("a", "A")}));
    actions.setPermissions(jsonObject(openRoom));
    // The flag is the workspace's, so it blocks this menu whoever set it. Both calls below return
    // without a request or a reload.
    workspace->setChangingTask(true);
    EXPECT_FALSE(actions.enabled());
    NBTest::waitFor(actions.cancel(records({mainTask("a", "A")}), QStringLiteral("原因")));
    NBTest::waitFor(actions.modify(RoomOperation::Archive));
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_EQ(reloads, 0);
    workspace->setChangingTask(false);
    EXPECT_TRUE(actions.enabled());
}

TEST_F(TaskActionsTest, RoomChangesLeaveTheirNoticeAndOnlyADeletionSkipsTheReload)
{
    struct Case {
        RoomOperation operation;
        QList<Reply> permissions;
        QByteArray reply;
        QString notice;
        int reloads;
    };
    // Archiving and restoring are given two permission answers, the room's state before and after
    // the change. Deletion gets one, for the state before it. Its notice counts the entries of
    // `failed_to_kick_users`, here one.
    const QList<Case> cases{
        {RoomOperation::Archive, {Reply::json(200, openRoom), Reply::json(200, archivedRoom)}, "{}", "协作房间已归档。历史消息和产物已保留。", 1},
        {RoomOperation::Unarchive, {Reply::json(200, archivedRoom), Reply::json(200, openRoom)}, "{}", "协作房间已恢复，可以继续发送消息。", 1},
        {RoomOperation::Delete, {Reply::json(200, archivedRoom)}, R"({"deleted":true,"failed_to_kick_users":["@bob:x"]})", "房间已删除，1 名成员未能移出。", 0},
    };
    setRecords({mainTask("a", "A", "completed")});
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.operation).toStdString());
        server.replies("GET", "/api/v1/task-rooms/!r:x/archive", c.permissions);
        // The operation's raw value is also the last part of the path, so one row's value sets up
        // the reply, the expected request and the trace.
        server.reply("POST", "/api/v1/task-rooms/!r:x/" + rawValue(c.operation).toUtf8(), Reply::json(200, c.reply));
        server.clearRequests();
        reloads = 0;
        NBTest::waitFor(actions.modify(c.operation));
        EXPECT_EQ(posts(), QStringList{"POST task-rooms/!r:x/" + rawValue(c.operation)});
        EXPECT_EQ(workspace->taskNotice(), c.notice);
        EXPECT_TRUE(refreshed());
        // After a deletion the task list is still refreshed, but the room's own reload is skipped.
        EXPECT_EQ(reloads, c.reloads);
        EXPECT_FALSE(workspace->changingTask());
    }
}

TEST_F(TaskActionsTest, ASignOutDuringARequestStopsEverythingAfterIt)
{
    setRecords({mainTask("a", "A"), mainTask("b", "B")});
    // A held reply leaves the first cancellation unanswered until `releaseHeld`, which opens a gap
    // in which the account can change.
    Reply held = Reply::json(200, cancelled("a"));
    held.held = true;
    server.reply("POST", "/api/v1/tasks/a/cancel", held);
    const QList<WorkItemRecord> targets = records({mainTask("a", "A"), mainTask("b", "B")});
    actions.setTargets(targets);
    actions.setReason(QStringLiteral("原因"));
    QCoro::Task<> running = actions.cancel(targets, QStringLiteral("原因"));
    // Waits until the server has seen the request; switching earlier would test a run that had not
    // sent anything yet.
    ASSERT_TRUE(NBTest::waitUntil([&] { return posts().size() == 1; }));
    switchAccount(*workspace);
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    // Once the account has changed, the answer for A is dropped: B is not posted, and no refresh,
    // notice or reload follows.
    EXPECT_EQ(posts(), QStringList{"POST tasks/a/cancel"});
    EXPECT_FALSE(refreshed());
    EXPECT_EQ(workspace->taskNotice(), std::nullopt);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(actions.reason(), QStringLiteral("原因"));
    // The run leaves the busy flag as it was too, since after the switch it no longer writes to
    // the workspace.
    EXPECT_TRUE(workspace->changingTask());
}
