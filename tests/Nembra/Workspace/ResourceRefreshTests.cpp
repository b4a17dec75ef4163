/*
 * Checks what one refresh of the workspace asks the controller for and what it makes of the
 * replies. A test scripts replies on the fixture's server, runs refresh() to its end or holds a
 * reply back to catch it halfway, and then reads the lists, the joined error text and the session.
 * Scripted replies and recorded requests stay on the server between refreshes, so a second refresh
 * in a test needs only the replies that change, and the first test clears the record before it
 * compares paths again.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "NBCore/APIClient/NetworkSession.h"

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

class ResourceRefreshTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    ResourceRefreshTest() : workspace(signedIn(account(), false))
    {
        // Raised by hand, so that a test can see a refresh lower it again.
        WorkspaceProbe::setCheckingRoomAccess(*workspace, true);
    }

    // Lists the controller requests in the order they arrived, as method and short path:
    // /api/v1/me becomes GET me, since the prefix is 8 characters long. Requests to other paths
    // are left out.
    QList<QByteArray> controllerPaths() const
    {
        QList<QByteArray> paths;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.path.startsWith("/api/v1/"))
                paths.append(request.method + ' ' + request.path.mid(8));
        }
        return paths;
    }

    // Runs the refresh coroutine to its end. It dereferences session(), so it must not be called
    // once a test has signed the user out.
    void refresh() { NBTest::waitFor(workspace->refresh(*workspace->session())); }

    // Destroyed before the SyncFixture base, so the server it talks to outlives it.
    std::unique_ptr<Workspace> workspace;
};

TEST_F(ResourceRefreshTest, TheRequestsOfAnAdministratorAndOfAPlainUserOneAtATime)
{
    server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"Alice","permissionLevel":1})"));
    server.reply("GET", "/api/v1/projects", Reply::json(200, R"({"projects":[{"project_id":"p1","team_id":"t1"}]})"));
    server.reply("GET", "/api/v1/projects/p1/workflow",
                 Reply::json(200, R"({"project_id":"p1","nodes":[{"id":"n1","status":"running"}]})"));
    refresh();
    // Level 1 adds the lists of humans and managers. A workflow is fetched right after the project
    // list that names it, and the archive comes last.
    const QList<QByteArray> admin{"GET me", "GET humans", "GET managers", "GET teams", "GET workers",
                                  "GET tasks", "GET projects", "GET projects/p1/workflow", "GET task-rooms/archived"};
    EXPECT_EQ(controllerPaths(), admin);
    EXPECT_FALSE(workspace->resourceError().has_value());
    EXPECT_TRUE(workspace->resourcesReady());
    EXPECT_FALSE(workspace->checkingRoomAccess());
    EXPECT_TRUE(workspace->archiveLoaded());
    // The node and the project's summary above it.
    EXPECT_EQ(workspace->tasks().size(), 2);

    // Otherwise the nine requests of the first refresh would stand before those of the second.
    server.clearRequests();
    server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"Alice","permissionLevel":2})"));
    server.reply("GET", "/api/v1/projects", Reply::json(200, R"({"projects":[]})"));
    refresh();
    // At level 2 humans and managers are not requested, and an empty project list leaves no
    // workflow to fetch.
    const QList<QByteArray> plain{"GET me", "GET teams", "GET workers", "GET tasks", "GET projects",
                                  "GET task-rooms/archived"};
    EXPECT_EQ(controllerPaths(), plain);
    EXPECT_TRUE(workspace->managers().isEmpty());
    EXPECT_TRUE(workspace->humans().isEmpty());
}

TEST_F(ResourceRefreshTest, FailingProfileWorkersAndArchiveGiveThreeLinesInOrder)
{
    server.reply("GET", "/api/v1/me", Reply::json(500, R"({"error":"no profile"})"));
    server.reply("GET", "/api/v1/workers", Reply::json(502, R"({"error":"no workers"})"));
    server.reply("GET", "/api/v1/task-rooms/archived", Reply::json(503, R"({"error":"no archive"})"));
    // The three replies differ in status and text, so each line can be traced to its request. The
    // profile's line has no prefix; the other two name their list.
    refresh();
    EXPECT_EQ(workspace->resourceError(), QStringLiteral("请求失败（500）：no profile\n"
                                                         "workers · 请求失败（502）：no workers\n"
                                                         "归档列表 · 请求失败（503）：no archive"));
    EXPECT_FALSE(workspace->archiveLoaded());
    // resourcesReady turns true in spite of the failures; the missing archive shows in
    // archiveLoaded instead.
    EXPECT_TRUE(workspace->resourcesReady());
}

TEST_F(ResourceRefreshTest, AForbiddenListIsEmptiedAndReportedOnlyForTeamsAndWorkers)
{
    // list is both the end of the request path and the prefix of the expected line; reported tells
    // whether a 403 for it reaches resourceError.
    struct Case {
        const char* list;
        bool reported;
    };
    for (const Case& c : {Case{"managers", false}, Case{"tasks", false}, Case{"teams", true}, Case{"workers", true}}) {
        SCOPED_TRACE(c.list);
        // Undoes the 403 of the previous pass, which would otherwise fail a second list in this
        // one.
        NBFixture::installEmptyController(server);
        // Level 1, because at level 2 the managers list would not be requested and its 403 not be
        // met.
        server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"Alice","permissionLevel":1})"));
        server.reply("GET", QByteArray("/api/v1/") + c.list, Reply::json(403, R"({"error":"nope"})"));
        // The previous pass has already lowered the flag.
        WorkspaceProbe::setCheckingRoomAccess(*workspace, true);
        refresh();
        // For teams this gives "teams · 当前账号没有访问权限：nope". The lists that are not reported must
        // leave no error at all.
        const QString line = QString::fromLatin1(c.list) + QStringLiteral(" · 当前账号没有访问权限：nope");
        EXPECT_EQ(workspace->resourceError(), c.reported ? std::optional(line) : std::nullopt);
        EXPECT_FALSE(workspace->checkingRoomAccess());
    }
}

TEST_F(ResourceRefreshTest, TeamsWithoutAnArrayFailButStillSettleRoomAccess)
{
    server.reply("GET", "/api/v1/teams", Reply::json(200, R"({"teams":{}})"));
    // The status is 200, but teams is an object where an array is needed, so the body is rejected.
    // The flag has to go down even then.
    refresh();
    EXPECT_EQ(workspace->resourceError(), QStringLiteral("teams · 服务返回了无法识别的响应。"));
    EXPECT_FALSE(workspace->checkingRoomAccess());
}

TEST_F(ResourceRefreshTest, UnreadableWorkflowsAreCountedAndAnUnauthorisedProfileSignsOut)
{
    server.reply("GET", "/api/v1/projects", Reply::json(200, R"({"projects":[{"project_id":"a"},{"project_id":"b"}]})"));
    server.reply("GET", "/api/v1/projects/a/workflow", Reply::json(500, "{}"));
    server.reply("GET", "/api/v1/projects/b/workflow", Reply::json(200, R"({"project_id":"other"})"));
    // One workflow fails by its status. The other arrives with 200 but names project other instead
    // of b, which counts as unreadable too: 1 + 1 = 2.
    refresh();
    EXPECT_EQ(workspace->resourceError(), QStringLiteral("2 个项目的工作流暂不可用"));

    server.reply("GET", "/api/v1/me", Reply::json(401, R"({"error":"expired"})"));
    // A 401 for the profile ends the session, whereas the 500 in an earlier test became a line of
    // the error text.
    refresh();
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_EQ(workspace->error(), QStringLiteral("登录已失效，请重新登录。"));
}

TEST_F(ResourceRefreshTest, AnUnauthorisedProfileSignsOutHoweverLongItsBody)
{
    // Past the cap of a listing: the status alone decides.
    server.reply("GET", "/api/v1/me",
                 Reply::repeated(401, QByteArray(64 << 10, ' '), NBCore::ReplyLimit::listing + (1 << 20)));
    // The body is nothing but spaces, so no error text can be read from it; the outcome still has
    // to match that of a short 401.
    refresh();
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_EQ(workspace->error(), QStringLiteral("登录已失效，请重新登录。"));
}

TEST_F(ResourceRefreshTest, ANewerRefreshMakesTheOlderOneDropItsLists)
{
    Reply slow = Reply::json(200, R"({"workers":[{"matrixUserID":"@old:t"}]})");
    // A held reply stays unanswered until releaseHeld, which stops the older refresh in the middle
    // of its lists.
    slow.held = true;
    server.reply("GET", "/api/v1/workers", slow);
    QCoro::Task<> older = workspace->refresh(*workspace->session());
    // The older request has to reach the server before the reply is replaced. Otherwise it would
    // be answered with @new:t as well and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return controllerPaths().contains("GET workers"); }));
    server.reply("GET", "/api/v1/workers", Reply::json(200, R"({"workers":[{"matrixUserID":"@new:t"}]})"));
    QCoro::Task<> newer = workspace->refresh(*workspace->session());
    NBTest::waitFor(std::move(newer));
    EXPECT_EQ(workspace->workers().value(0).string(u"matrixUserID"), QStringLiteral("@new:t"));
    // The old answer now arrives last. The older refresh must notice that it was overtaken and not
    // store @old:t.
    server.releaseHeld();
    NBTest::waitFor(std::move(older));
    EXPECT_EQ(workspace->workers().value(0).string(u"matrixUserID"), QStringLiteral("@new:t"));
}

TEST_F(ResourceRefreshTest, ArchivedRoomsPauseTheirQueuesAndRoomsNoLongerAccessibleAreCleared)
{
    server.reply("GET", "/api/v1/task-rooms/archived", Reply::json(200, R"({"rooms":[{"room_id":"!arch:t"}]})"));
    // The room is known as private and no reply scripted here lists it, so the refresh finds it no
    // longer accessible.
    WorkspaceProbe::setKnownPrivateRooms(*workspace, QSet<QString>{QStringLiteral("!secret:t")});
    // Joins the room, so that its membership can be seen to survive while its marker and feed go.
    workspace->apply(MacSync::fromJSON(NBTest::jsonObject(R"({"next_batch":"s","rooms":{"join":{"!secret:t":{"timeline":{"events":[]}}}}})")));
    WorkspaceProbe::setMarkers(*workspace, QHash<QString, QString>{{QStringLiteral("!secret:t"), QStringLiteral("$x")}});
    Draft draft;
    // A draft waiting for the room that the refresh reports as archived. It has to end up marked
    // failed and still be in the queue.
    workspace->setQueues({{QStringLiteral("!arch:t"), {QueuedDraft(draft, Execution{})}}});
    refresh();
    EXPECT_TRUE(workspace->queues().value(QStringLiteral("!arch:t")).first().failed);
    EXPECT_TRUE(workspace->isArchived(QStringLiteral("!arch:t")));
    // Membership stays; everything else of the hidden room goes.
    EXPECT_TRUE(workspace->matrix().rooms.contains(QStringLiteral("!secret:t")));
    EXPECT_FALSE(workspace->markers().contains(QStringLiteral("!secret:t")));
    EXPECT_FALSE(workspace->feeds().contains(QStringLiteral("!secret:t")));
}

} // namespace

namespace {

// Both projects belong to team t, and their order here is the order in which the workflows are
// requested.
const char* twoProjects = R"({"projects":[{"project_id":"a","team_id":"t"},{"project_id":"b","team_id":"t"}]})";

// Counts requests by exact path, whatever their method. The query is not part of path, so a
// workflow asked for with parameters is found too.
qsizetype requestsTo(const NBFixture::FixtureServer& server, QByteArrayView path)
{
    // One named list for both iterators; calling requests() twice could give iterators into two
    // different lists.
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    return std::count_if(requests.cbegin(), requests.cend(), [&](const NBFixture::RecordedRequest& request) {
        return request.path == path;
    });
}

} // namespace

TEST_F(ResourceRefreshTest, WorkflowsAreFetchedOneAtATimeAndMergedWithTheTaskList)
{
    server.reply("GET", "/api/v1/tasks", Reply::json(200, R"({"complete":true,"tasks":[
        {"task_id":"m","team_id":"t","task_kind":"main"},
        {"task_id":"x","team_id":"t","project_id":"a","task_kind":"workflow","title":"stale node"},
        {"task_id":"a","team_id":"t","project_id":"a","task_kind":"project-summary"}]})"));
    server.reply("GET", "/api/v1/projects", Reply::json(200, twoProjects));
    server.reply("GET", "/api/v1/projects/a/workflow",
                 Reply::json(200, R"({"project_id":"a","team_id":"t","nodes":[{"id":"n1","name":"one"}]})"));
    server.reply("GET", "/api/v1/projects/b/workflow", Reply::json(200, R"({"project_id":"b","nodes":[{"id":"n2"}]})"));
    refresh();
    const QList<QByteArray> paths = controllerPaths();
    // Takes three entries from the project list on, so any request between the two workflows would
    // break the comparison.
    EXPECT_EQ(paths.mid(paths.indexOf("GET projects"), 3),
              (QList<QByteArray>{"GET projects", "GET projects/a/workflow", "GET projects/b/workflow"}));
    for (const NBFixture::RecordedRequest& request : server.requests()) {
        if (request.path.endsWith("/workflow")) {
            EXPECT_TRUE(request.target.contains("includeTasks=true") && request.target.contains("team=t")) << request.target.data();
        }
    }
    // The task list's workflow and summary rows never count as task-list rows: the nodes come from the
    // workflows, with their summaries.
    QStringList ids;
    for (const WorkItemRecord& record : workspace->records())
        ids.append(record.id() + u':' + record.raw().string(u"task_kind").value_or(QString()));
    // Ids read team/project/task, with an empty middle part for m, which has no project. A summary
    // uses the project's id as its task id, as in t/a/a. The workflow of b names no team, so the t
    // in t/b/n2 comes from the project list. The stale row x is gone.
    EXPECT_EQ(ids, (QStringList{"t//m:main", "t/a/n1:workflow", "t/a/a:project-summary", "t/b/n2:workflow",
                                "t/b/b:project-summary"}));
    EXPECT_FALSE(workspace->resourceError().has_value());
}

TEST_F(ResourceRefreshTest, ForbiddenWorkflowsKeepTheTaskListAloneAndAnUnauthorisedOneSignsOut)
{
    server.reply("GET", "/api/v1/tasks", Reply::json(200, R"({"complete":true,"tasks":[
        {"task_id":"m","team_id":"t","task_kind":"main"},{"task_id":"w","team_id":"t","project_id":"a","task_kind":"workflow"}]})"));
    server.reply("GET", "/api/v1/projects", Reply::json(403, R"({"error":"forbidden"})"));
    // A forbidden project list is not reported as an error, and it is no reason to fall back on
    // the task list's workflow rows: w disappears and m remains.
    refresh();
    ASSERT_EQ(workspace->records().size(), 1);
    EXPECT_EQ(workspace->records()[0].id(), QStringLiteral("t//m"));
    EXPECT_FALSE(workspace->resourceError().has_value());

    server.reply("GET", "/api/v1/projects", Reply::json(200, twoProjects));
    server.reply("GET", "/api/v1/projects/a/workflow", Reply::json(401, R"({"error":"expired"})"));
    // The projects answer this time and the first workflow brings the 401. The count for b covers
    // both refreshes; the first had no project to follow, so 0 means that the 401 ended the loop.
    refresh();
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_EQ(requestsTo(server, "/api/v1/projects/b/workflow"), 0);
}

TEST_F(ResourceRefreshTest, ASignOutDuringTheWorkflowsStopsBeforeTheNextProject)
{
    server.reply("GET", "/api/v1/projects", Reply::json(200, twoProjects));
    Reply held = Reply::json(200, R"({"project_id":"a","nodes":[{"id":"n1"}]})");
    held.held = true;
    server.reply("GET", "/api/v1/projects/a/workflow", held);
    // A valid reply for b, so that a refresh that went on would show in the request count and in
    // records().
    server.reply("GET", "/api/v1/projects/b/workflow", Reply::json(200, R"({"project_id":"b","nodes":[{"id":"n2"}]})"));
    QCoro::Task<> running = workspace->refresh(*workspace->session());
    // Waits until the workflow of a is under way; an earlier sign-out would miss the gap between
    // the two projects.
    ASSERT_TRUE(waitUntil([&] { return controllerPaths().contains("GET projects/a/workflow"); }));
    NBTest::waitFor(workspace->logout(false));
    // Lets the refresh go on after the sign-out, when it may neither ask for b nor store n1 from
    // a.
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    EXPECT_EQ(requestsTo(server, "/api/v1/projects/b/workflow"), 0);
    EXPECT_TRUE(workspace->records().isEmpty());
}

TEST_F(ResourceRefreshTest, TaskUpdatesLeaveOutTheTasksOfArchivedRooms)
{
    // archived is the whole body of the archive reply; marked tells whether !task:hs is expected
    // among the pending updates.
    struct Case {
        const char* archived;
        bool marked;
    };
    for (const Case& c : {Case{R"({"rooms":[]})", true}, Case{R"({"rooms":[{"room_id":"!task:hs"}]})", false}}) {
        SCOPED_TRACE(c.archived);
        // Starts the pass without the mark that the previous one left.
        workspace->setTaskUpdates(RoomTaskUpdates());
        server.reply("GET", "/api/v1/task-rooms/archived", Reply::json(200, c.archived));
        // The status changes from running to completed across the two refreshes, and that marks
        // the room unless it is archived.
        for (const char* status : {"running", "completed"}) {
            server.reply("GET", "/api/v1/tasks",
                         Reply::json(200, QByteArray(R"({"complete":true,"tasks":[{"task_id":"a","team_id":"t","task_kind":"main",
                             "room_id":"!task:hs","status":")") + status + R"("}]})"));
            refresh();
        }
        EXPECT_EQ(workspace->taskUpdates().pending.contains(QStringLiteral("!task:hs")), c.marked);
    }
}
