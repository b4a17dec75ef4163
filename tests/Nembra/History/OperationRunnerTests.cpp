// The operation runner: which failures are shown, handed over, dropped or end the session.
#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using Nembra::Workspace;
using P = Nembra::WorkspaceProbe;

// Gives the tests one operation whose outcome depends only on the scripted reply for the room
// state. The tests differ in the handler, the session and the cancel token they combine with it.
class OperationRunnerTest : public HistoryTest {
protected:
    // Asks for the room state, which the test scripts.
    const Workspace::Operation stateRequest = [this](NBCore::AccountSession s) -> QCoro::Task<> {
        // The session comes from perform, not from the fixture. A failed request leaves the
        // coroutine as an exception, which perform then has to sort.
        co_await workspace->api().roomState(s, historyRoom);
    };
};

TEST_F(OperationRunnerTest, AFailureWithoutAHandlerIsShownAndASuccessLeavesItThere)
{
    server.reply("GET", historyRoomPath + "/state", NBFixture::Reply::json(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"));
    // A null handler means that nobody takes the failure over, so its text becomes the workspace's
    // error.
    NBTest::waitFor(workspace->perform(nullptr, stateRequest));
    EXPECT_EQ(workspace->error(), QStringLiteral("当前账号没有访问权限：no"));

    server.reply("GET", historyRoomPath + "/state", ok("[]"));
    NBTest::waitFor(workspace->perform(nullptr, stateRequest));
    // The second run succeeded, yet the text of the first is still there: perform does not clear
    // an error it did not cause.
    EXPECT_EQ(workspace->error(), QStringLiteral("当前账号没有访问权限：no"));
}

TEST_F(OperationRunnerTest, AHandlerReceivesTheFailureInsteadOfTheErrorText)
{
    server.reply("GET", historyRoomPath + "/state", failure(500));
    int handled = 0;
    NBTest::waitFor(workspace->perform([&](const std::exception&) { ++handled; }, stateRequest));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(workspace->error());
}

TEST_F(OperationRunnerTest, TwoExpiredLoginsSignOutOnceAndNeverReachTheHandler)
{
    server.reply("GET", historyRoomPath + "/state", NBFixture::Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})"));
    int handled = 0;
    // Both operations start before either is awaited, so both run under the same session and both
    // meet the 401. They share one counter, which shows whether either handler was called.
    QCoro::Task<> first = workspace->perform([&](const std::exception&) { ++handled; }, stateRequest);
    QCoro::Task<> second = workspace->perform([&](const std::exception&) { ++handled; }, stateRequest);
    NBTest::waitFor(std::move(first));
    NBTest::waitFor(std::move(second));
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(workspace->session());
    EXPECT_EQ(workspace->error(), QStringLiteral("登录已失效，请重新登录。"));
    // The first expired login ends the session; the second must not send another logout.
    EXPECT_EQ(requestsTo("/_matrix/client/v3/logout").size(), 1);
}

TEST_F(OperationRunnerTest, NothingRunsWhileSignedOut)
{
    P::setSignedSession(*workspace, std::optional<Nembra::LoginSession>());
    bool ran = false;
    // The operation only records that it was entered. While signed out it is not even started, and
    // this does not count as an error.
    NBTest::waitFor(workspace->perform(nullptr, [&](NBCore::AccountSession) -> QCoro::Task<> {
        ran = true;
        co_return;
    }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(workspace->error());
}

TEST_F(OperationRunnerTest, AFailureAfterAChangeOfAccountIsDropped)
{
    // The lambda is called on the spot, because a 403 from failure() still has to be marked as
    // held before it is scripted.
    server.reply("GET", historyRoomPath + "/state", [] {
        NBFixture::Reply reply = failure(403);
        reply.held = true;
        return reply;
    }());
    int handled = 0;
    QCoro::Task<> running = workspace->perform([&](const std::exception&) { ++handled; }, stateRequest);
    // Makes sure that the request went out under the first account before the second one signs in.
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/state"));
    const NBCore::ServerAddress address(server.origin());
    // Same server, but another token and user, so only the account differs when the 403 arrives.
    const NBCore::AccountSession other(address, address, QStringLiteral("token-2"), QStringLiteral("@carol:nembra.test"));
    P::setSignedSession(*workspace, Nembra::LoginSession{other, std::nullopt});
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    // The failure belongs to a session that is gone: neither the handler nor the error text of the
    // new account may receive it.
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(workspace->error());
    EXPECT_EQ(workspace->session()->userID(), QStringLiteral("@carol:nembra.test"));
}

TEST_F(OperationRunnerTest, ACancelledTaskReportsNothingAndStaysSignedInEvenOnAnExpiredLogin)
{
    server.reply("GET", historyRoomPath + "/state", [] {
        NBFixture::Reply reply = NBFixture::Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})");
        reply.held = true;
        return reply;
    }());
    // Made from the current connection key, so the operation starts as usual and is stopped only
    // by the cancel call below.
    auto cancel = std::make_shared<Nembra::ConnectionToken>(*workspace->connectionKey());
    QCoro::Task<> running = workspace->perform(nullptr, stateRequest, cancel);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/state"));
    cancel->cancel();
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    // The same 401 signs the user out in the test with two expired logins. Here the cancellation
    // comes first, so the reply has no effect on the session.
    EXPECT_TRUE(workspace->session());
    EXPECT_FALSE(workspace->error());
    EXPECT_TRUE(requestsTo("/_matrix/client/v3/logout").isEmpty());
}

} // namespace
