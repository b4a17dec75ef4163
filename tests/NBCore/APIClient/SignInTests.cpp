/*
 * Covers signing in with a password and signing out, with one fixture server standing for
 * homeserver, controller and dashboard. A sign-in gets a token from the homeserver and then tries
 * it on the controller; if the controller refuses, the new token is logged out again. The recorded
 * requests prove the order and which token a step used.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class SignIn : public EndpointTest {
protected:
    ServerAddress address() const { return ServerAddress(server.origin()); }
};

const QByteArray loginPath = "/_matrix/client/v3/login";
const QByteArray logoutPath = "/_matrix/client/v3/logout";

} // namespace

TEST_F(SignIn, LoginChecksTheNewTokenWithTheController)
{
    server.reply("POST", loginPath, Reply::json(200, R"({"access_token":"new","user_id":"@alice:hs"})"));
    server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"alice","permissionLevel":0})"));
    // The quotes in the password check that it is escaped when it is put into the JSON body.
    const AccountSession session = NBTest::waitFor(client.loginHuman(address(), address(), "alice", "p@ss \"word\""));
    EXPECT_EQ(session.accessToken(), QStringLiteral("new"));
    EXPECT_EQ(session.userID(), QStringLiteral("@alice:hs"));
    EXPECT_FALSE(session.dashboard());
    EXPECT_FALSE(session.id().isNull());

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // No token exists yet, so login goes out without Authorization; the next request already uses
    // the new one.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(JSONValue::parse(requests[0].body), json(R"({"type":"m.login.password",
        "identifier":{"type":"m.id.user","user":"alice"},"password":"p@ss \"word\"",
        "initial_device_display_name":"Nembra iOS"})"));
    EXPECT_EQ(requests[1].target, "/api/v1/me");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer new");
}

TEST_F(SignIn, ARefusedControllerCheckLogsTheNewTokenOut)
{
    server.reply("POST", loginPath, Reply::json(200, R"({"access_token":"new","user_id":"@alice:hs"})"));
    server.reply("GET", "/api/v1/me", Reply::json(403, R"({"message":"no account"})"));
    // The logout fails too; that never replaces the controller's error.
    server.reply("POST", logoutPath, Reply::json(500, R"({})"));

    // loginHuman wraps a controller refusal, so a caller can tell it from a homeserver refusal;
    // the real error is inside as an exception pointer and has to be rethrown to be read.
    const std::optional<APIClient::ControllerLoginError> wrapped =
        errorOf<APIClient::ControllerLoginError>(client.loginHuman(address(), address(), "alice", "pw"));
    ASSERT_TRUE(wrapped);
    try {
        std::rethrow_exception(wrapped->cause());
    } catch (const APIError& cause) {
        EXPECT_EQ(cause.status(), 403);
        EXPECT_EQ(cause.errorDescription(), QStringLiteral("当前账号没有访问权限：no account"));
    }
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2].method + ' ' + requests[2].target, "POST " + logoutPath);
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer new");
    EXPECT_EQ(requests[2].body, "{}");

    // This clears only the record: the three scripted replies stay and serve login(), which goes
    // through the same steps but throws the controller's error unwrapped.
    server.clearRequests();
    EXPECT_EQ(apiFailure(client.login(address(), address(), "alice", "pw")),
              httpFailure(403, QStringLiteral("no account")));
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(SignIn, AWrongPasswordSendsNothingElse)
{
    server.reply("POST", loginPath, Reply::json(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})"));
    EXPECT_EQ(apiFailure(client.loginHuman(address(), address(), "alice", "pw")),
              httpFailure(403, QStringLiteral("Invalid password")));
    EXPECT_EQ(apiFailure(client.login(address(), address(), "alice", "pw")),
              httpFailure(403, QStringLiteral("Invalid password")));
    // One request per call: without a token there is nothing to try on the controller or to log
    // out.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(SignIn, LogoutEndsTheDashboardFirst)
{
    server.reply("POST", logoutPath, Reply::json(200, "{}"));
    NBTest::waitFor(client.logout(account()));
    EXPECT_EQ(targets(), (QList<QByteArray>{"POST " + logoutPath}));
    EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer tok");

    // A dashboard that refuses its logout still lets the homeserver logout go out.
    server.clearRequests();
    server.reply("POST", "/dashboard/api/auth/logout/", Reply::json(401, R"({"error":"expired"})"));
    NBTest::waitFor(client.logout(connected()));
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    // requests[1] carries the dashboard's token and requests[2] the account's, so the 401 given to
    // requests[0] stopped neither.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target, "/dashboard/api/auth/logout/");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer dash-token");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer tok");

    server.reply("POST", logoutPath, Reply::json(500, R"({"error":"down"})"));
    // A failing homeserver logout is reported, unlike a failing dashboard logout.
    EXPECT_EQ(apiFailure(client.logout(account())), httpFailure(500, QStringLiteral("down")));
}
