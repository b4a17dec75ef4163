// Older history: one call per room, page limits, stale pages, the end of history and failures.
#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using Nembra::Workspace;
using P = Nembra::WorkspaceProbe;

// Page pN holds one main-timeline message and leads to p(N+1).
NBFixture::Reply endlessMainTimeline(const NBFixture::RecordedRequest& request)
{
    // A request from "p3" gives n = 3, so the page holds `$m3` at time 997 and ends at "p4". Times
    // fall as the pages go on, as they do in real history.
    const int n = queryOf(request.target).value("from").mid(1).toInt();
    return ok(page({message(QStringLiteral("$m%1").arg(n), QStringLiteral("m"), 1000 - n)},
                   QStringLiteral("p%1").arg(n + 1).toUtf8()));
}

TEST_F(HistoryTest, OnePageIsLoadedBackwardsFromTheRoomsCursor)
{
    // The page has one message and one membership event, to show that only the message reaches the
    // room and its feed while the cursor still moves on to p2.
    server.reply("GET", historyRoomPath + "/messages",
                 ok(page({message("$old", "old", 5), member(3)}, "p2")));
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    const QList<NBFixture::RecordedRequest> pages = requestsTo(historyRoomPath + "/messages");
    ASSERT_EQ(pages.size(), 1);
    const QMap<QString, QString> query = queryOf(pages[0].target);
    EXPECT_EQ(query.value("from"), QStringLiteral("p1"));
    EXPECT_EQ(query.value("dir"), QStringLiteral("b"));
    EXPECT_EQ(query.value("limit"), QStringLiteral("50"));
    EXPECT_EQ(room().previousBatch, QStringLiteral("p2"));
    EXPECT_EQ(room().messages().size(), 1);
    // Membership changes are not timeline events of a page.
    EXPECT_FALSE(room().events().contains(QStringLiteral("$m3")));
    EXPECT_EQ(workspace->feeds().value(historyRoom).messages.size(), 1);
    EXPECT_FALSE(workspace->historyRequests().contains(historyRoom));
}

TEST_F(HistoryTest, OneCallPerRoomAtATime)
{
    // Holding the reply keeps the first call open while the second one is made.
    server.reply("GET", historyRoomPath + "/messages", held(page({message("$old", "old", 5)}, "p2")));
    QCoro::Task<bool> first = workspace->older(historyRoom);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/messages"));
    EXPECT_TRUE(workspace->historyRequests().contains(historyRoom));
    // The second call returns true at once and sends nothing, even though it is for another view
    // of the room. Waiting for the first call here would never end, as its reply is still held.
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom, QStringLiteral("$T"), true)));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
    server.releaseHeld();
    EXPECT_TRUE(NBTest::waitFor(std::move(first)));
    EXPECT_FALSE(workspace->historyRequests().contains(historyRoom));

    // Once it has returned, the next call runs.
    server.reply("GET", historyRoomPath + "/messages", ok(page({message("$older", "older", 4)}, "p3")));
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 2);
}

// With the last argument true, a call goes on past pages that add nothing to its view, up to a
// limit. Starting at p1 it fetches p1 to p8, which leaves the cursor at p9.
TEST_F(HistoryTest, AThreadViewPagesAtMostEightPagesThatShowItNothing)
{
    server.route("GET", historyRoomPath + "/messages", endlessMainTimeline);
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom, QStringLiteral("$T"), true)));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 8);
    EXPECT_EQ(room().previousBatch, QStringLiteral("p9"));

    // Without skipping, one page whatever it shows.
    server.clearRequests();
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom, QStringLiteral("$T"))));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
}

// Pages p1 and p2 hold only main-timeline messages, and p3 holds the first reply in the thread.
// The call therefore ends after three requests, well before its limit of eight.
TEST_F(HistoryTest, SkippingStopsAtThePageThatShowsTheViewSomethingNew)
{
    server.route("GET", historyRoomPath + "/messages", [](const NBFixture::RecordedRequest& request) {
        if (queryOf(request.target).value("from") == u"p3")
            return ok(page({message("$reply", "in thread", 50, QStringLiteral("$T"))}, "p4"));
        return endlessMainTimeline(request);
    });
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom, QStringLiteral("$T"), true)));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 3);

    // The main timeline sees every bubble: the first page that adds one ends the call.
    server.clearRequests();
    // No thread means the main timeline. This call goes on from p4, the end of the page with the
    // reply.
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom, std::nullopt, true)));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
}

TEST_F(HistoryTest, APageThatTurnedStaleWhileItWasOnTheWayIsDropped)
{
    struct Case {
        const char* name;
        // Runs after the request has reached the server and before its reply is released.
        std::function<void(const std::shared_ptr<Nembra::ConnectionToken>&)> meanwhile;
        QString cursorAfter;
    };
    // In each case the page is out of date for another reason when it arrives: it no longer joins
    // on to the cursor, nobody wants it any more, or it belongs to an account that has left.
    const QList<Case> cases{
        {"the cursor moved",
         [this](const auto&) {
             workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].previousBatch = QStringLiteral("q1"); });
         },
         QStringLiteral("q1")},
        {"the call was cancelled", [](const auto& cancel) { cancel->cancel(); }, QStringLiteral("p1")},
        {"another account signed in", [this](const auto&) { switchAccount(*workspace); }, QStringLiteral("p1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Session and cursor are set anew each time, because the cases change them and must not
        // depend on their order.
        Nembra::WorkspaceProbe::setSignedSession(*workspace, Nembra::LoginSession{account(), std::nullopt});
        workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].previousBatch = QStringLiteral("p1"); });
        // Without this, `awaitRequest` would be satisfied by the request of the case before, and
        // the change could come before the new request was sent.
        server.clearRequests();
        server.reply("GET", historyRoomPath + "/messages", held(page({message("$old", "old", 5)}, "p2")));
        // The token is made from the current connection key, so it has to come after the session
        // is set.
        auto cancel = std::make_shared<Nembra::ConnectionToken>(*workspace->connectionKey());
        QCoro::Task<bool> running = workspace->older(historyRoom, std::nullopt, false, cancel);
        ASSERT_TRUE(awaitRequest(historyRoomPath + "/messages"));
        c.meanwhile(cancel);
        server.releaseHeld();
        // A dropped page is not a failure: the call returns true, but neither the events nor the
        // cursor p2 are taken over.
        EXPECT_TRUE(NBTest::waitFor(std::move(running)));
        EXPECT_FALSE(room().events().contains(QStringLiteral("$old")));
        EXPECT_EQ(room().previousBatch, c.cursorAfter);
        EXPECT_FALSE(workspace->historyRequests().contains(historyRoom));
    }
}

TEST_F(HistoryTest, APageOfOnlyMembershipEventsDoesNotEndHistory)
{
    QList<QByteArray> members;
    // Fifty events fill a whole page at the limit the client asks for, yet none of them shows in
    // the timeline.
    for (int n = 1; n <= 50; ++n)
        members.append(member(n));
    // The replies are served in this order, one to each request.
    server.replies("GET", historyRoomPath + "/messages",
                   {ok(page(members, "p2")), ok(page({message("$old", "old", 5)}, "p3"))});
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    EXPECT_EQ(room().previousBatch, QStringLiteral("p2"));
    // What counts is that the page held events and had a new end, not that it added messages.
    // Otherwise a long run of joins would cut off everything older.
    EXPECT_FALSE(room().historyExhausted);
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    const QList<NBFixture::RecordedRequest> pages = requestsTo(historyRoomPath + "/messages");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(fromOf(pages[1]), QStringLiteral("p2"));
    EXPECT_EQ(room().messages().size(), 1);
}

TEST_F(HistoryTest, HistoryEndsOnAnEmptyPageAMissingEndOrAnEndEqualToTheCursor)
{
    struct Case {
        const char* name;
        QByteArray reply;
    };
    // An empty or missing chunk ends history even when the server names a further page. An end
    // equal to the cursor p1 ends it too, since asking again would bring the same page for ever.
    for (const Case& c : {Case{"no chunk", R"({"end":"p2"})"}, Case{"empty chunk", page({}, "p2")},
                          Case{"no end", page({message("$old", "old", 5)}, std::nullopt)},
                          Case{"end equals the cursor", page({message("$old", "old", 5)}, "p1")}}) {
        SCOPED_TRACE(c.name);
        // The previous case left the room exhausted and without a cursor, so both are reset or the
        // next call would send nothing.
        workspace->editMatrix([](NBCore::MatrixState& matrix) {
            matrix.rooms[historyRoom].previousBatch = QStringLiteral("p1");
            matrix.rooms[historyRoom].historyExhausted = false;
        });
        server.reply("GET", historyRoomPath + "/messages", ok(c.reply));
        server.clearRequests();
        EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
        EXPECT_FALSE(room().previousBatch);
        EXPECT_TRUE(room().historyExhausted);
        // Nothing left to ask for.
        EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
        // The count covers both calls: the first sent the one request, the second found no cursor
        // and sent none.
        EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
        EXPECT_FALSE(workspace->historyRequests().contains(historyRoom));
    }
}

TEST_F(HistoryTest, PagingFailuresAreShownOnlyWhileTheSyncIsHealthy)
{
    server.reply("GET", historyRoomPath + "/messages", failure(500));
    // While the sync already reports an error, a failed page adds none of its own. The request is
    // still made and the call still returns false.
    P::setSyncError(*workspace, std::optional<QString>(QStringLiteral("重连中 · x")));
    EXPECT_FALSE(NBTest::waitFor(workspace->older(historyRoom)));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
    EXPECT_FALSE(workspace->error());

    P::setSyncError(*workspace, std::optional<QString>());
    // A call that skips pages fails quietly too, even with a healthy sync. Only the plain call
    // after it sets the error.
    EXPECT_FALSE(NBTest::waitFor(workspace->older(historyRoom, std::nullopt, true)));
    EXPECT_FALSE(workspace->error());
    EXPECT_FALSE(NBTest::waitFor(workspace->older(historyRoom)));
    EXPECT_TRUE(workspace->error());
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 3);
    // The cursor has not moved, so a later call can ask for the same page again.
    EXPECT_EQ(room().previousBatch, QStringLiteral("p1"));
}

TEST_F(HistoryTest, ExpiredLoginsWhilePagingSignOutExactlyOnce)
{
    const QString second = QStringLiteral("!second:nembra.test");
    // A second room is needed because a room allows only one call at a time, and here two requests
    // must be open together.
    workspace->editMatrix([&](NBCore::MatrixState& matrix) {
        NBCore::ChatRoom other(second);
        other.previousBatch = QStringLiteral("p1");
        matrix.rooms.insert(second, other);
    });
    NBFixture::Reply expired = NBFixture::Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"x"})");
    expired.held = true;
    server.reply("GET", historyRoomPath + "/messages", expired);
    server.reply("GET", "/_matrix/client/v3/rooms/!second:nembra.test/messages", expired);
    QCoro::Task<bool> first = workspace->older(historyRoom);
    QCoro::Task<bool> other = workspace->older(second);
    // Both requests must have arrived before the release. Otherwise the first 401 could end the
    // session before the second call had sent anything, and the test would not see two expired
    // replies.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 2; }));
    server.releaseHeld();
    // Both calls return true although their requests were refused: the expired login is dealt with
    // by signing out and is not reported as a paging failure.
    EXPECT_TRUE(NBTest::waitFor(std::move(first)));
    EXPECT_TRUE(NBTest::waitFor(std::move(other)));
    EXPECT_FALSE(workspace->session());
    EXPECT_EQ(workspace->error(), QStringLiteral("登录已失效，请重新登录。"));
    // Two replies report the expired login, but only the first may trigger the logout.
    EXPECT_EQ(requestsTo("/_matrix/client/v3/logout").size(), 1);
    EXPECT_TRUE(workspace->historyRequests().isEmpty());
}

TEST_F(HistoryTest, NothingIsAskedWithoutACursorAccessOrAnAccount)
{
    // The three obstacles are tried one at a time. Each is lifted before the next is set, so that
    // every call is stopped by its own reason. All of them return true, as having nothing to ask
    // is not a failure.
    workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].previousBatch.reset(); });
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    EXPECT_FALSE(workspace->historyRequests().contains(historyRoom));
    workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].previousBatch = QStringLiteral("p1"); });
    P::setCheckingRoomAccess(*workspace, true);
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    P::setCheckingRoomAccess(*workspace, false);
    P::setSignedSession(*workspace, std::optional<Nembra::LoginSession>());
    EXPECT_TRUE(NBTest::waitFor(workspace->older(historyRoom)));
    // Requests are never cleared in this test, so this one check covers all three calls.
    EXPECT_TRUE(requestsTo(historyRoomPath + "/messages").isEmpty());
}

} // namespace
