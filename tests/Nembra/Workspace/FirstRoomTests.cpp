#include "tests/Nembra/Workspace/SyncFixture.h"

#include <future>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

// Two team assistant chats: the directory lists "!a:t" first, the sync shows "!b:t" as the more recent.
const QByteArray teams = R"({"teams":[
    {"name":"alpha","leaderDMRoomID":"!a:t","admin":{"matrixUserId":"@alice:nembra.test"}},
    {"name":"beta","leaderDMRoomID":"!b:t","admin":{"matrixUserId":"@alice:nembra.test"}}]})";
const QByteArray firstSync = R"({"next_batch":"s1","rooms":{"join":{
    "!a:t":{"timeline":{"events":[{"event_id":"$a","type":"m.room.message","sender":"@bob:t","origin_server_ts":10,"content":{"msgtype":"m.text","body":"a"}}]}},
    "!b:t":{"timeline":{"events":[{"event_id":"$b","type":"m.room.message","sender":"@bob:t","origin_server_ts":20,"content":{"msgtype":"m.text","body":"b"}}]}}}}})";

// A sign-in whose first sync reply is held and whose first refresh stops before the workers.
struct SignIn : NBTest::SyncFixture {
    using NBTest::SyncFixture::server;

    SignIn()
    {
        server.reply("GET", "/api/v1/teams", Reply::json(200, teams));
        // The refresh asks for the workers after the teams; its answer waits for the test, so that the
        // directory is far enough along for the rooms to be shown but not yet complete.
        server.route("GET", "/api/v1/workers", [opened = workersOpened](const NBFixture::RecordedRequest&) {
            opened.wait();
            return Reply::json(200, R"({"workers":[]})");
        });
        Reply held = Reply::json(200, firstSync);
        held.held = true;
        sync.push(held);
        workspace = signedIn(account());
        start(*workspace);
    }
    ~SignIn()
    {
        openWorkers();
        stop();
    }

    bool asked(QByteArrayView path) const
    {
        const QList<NBFixture::RecordedRequest> all = server.requests();
        return std::any_of(all.cbegin(), all.cend(), [&](const NBFixture::RecordedRequest& r) { return r.path == path; });
    }
    void openWorkers()
    {
        if (!workersReleased) {
            workersReleased = true;
            workersGate.set_value();
        }
    }
    // Lets the first sync reply land once the refresh has the teams, and waits until it has been applied.
    void landSync()
    {
        ASSERT_TRUE(waitUntil([&] { return asked("/api/v1/workers") && server.waiting("/_matrix/client/v3/sync") == 1; }));
        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return workspace->matrix().nextBatch == QStringLiteral("s1"); }));
    }

    // Destroyed before the server, so that a worker request still waiting goes on and the server can stop.
    std::promise<void> workersGate;
    std::shared_future<void> workersOpened = workersGate.get_future().share();
    bool workersReleased = false;
    std::unique_ptr<Workspace> workspace;
};

TEST(FirstRoom, TheAutomaticChoiceWaitsForTheDirectoryAndTheFirstSyncWhicheverLandsFirst)
{
    struct Course {
        const char* name;
        bool syncFirst;
    };
    for (const Course course : {Course{"sync first", true}, Course{"refresh first", false}}) {
        SCOPED_TRACE(course.name);
        SignIn run;
        if (course.syncFirst) {
            run.landSync();
            EXPECT_FALSE(run.workspace->selected().has_value());
            run.openWorkers();
        } else {
            run.openWorkers();
            ASSERT_TRUE(waitUntil([&] { return run.workspace->resourcesReady(); }));
            EXPECT_FALSE(run.workspace->selected().has_value());
            run.server.releaseHeld();
        }
        ASSERT_TRUE(waitUntil([&] { return run.workspace->resourcesReady() && run.workspace->selected().has_value(); }));
        EXPECT_EQ(run.workspace->selected(), QStringLiteral("!b:t"));
    }
}

TEST(FirstRoom, ARoomTheUserOpensWhileTheDirectoryIsPendingIsKept)
{
    SignIn run;
    run.landSync();
    run.workspace->openRoom(QStringLiteral("!a:t"));
    EXPECT_EQ(run.workspace->selected(), QStringLiteral("!a:t"));
    run.openWorkers();
    ASSERT_TRUE(waitUntil([&] { return run.workspace->resourcesReady(); }));
    EXPECT_EQ(run.workspace->selected(), QStringLiteral("!a:t"));
}

} // namespace
