/*
 * Checks signing in and out through the dashboard, and the plain homeserver login beside it,
 * against a local HTTP server that plays every role. Each test sets the replies, runs the
 * asynchronous call to its end with waitFor, and then compares the result or the thrown error with
 * the requests the server recorded. A login yields an account and perhaps a session cookie; the
 * cookie later decides whether logout contacts the dashboard at all.
 */
#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// Lists method and path in the order received, so one comparison checks which requests were sent,
// their order and that there were no others.
QList<QByteArray> paths(const FixtureServer& server)
{
    QList<QByteArray> result;
    for (const NBFixture::RecordedRequest& request : server.requests())
        result.append(request.method + ' ' + request.path);
    return result;
}

class DashboardTest : public ::testing::Test {
protected:
    DashboardTest() { NBTest::ensureCoreApplication(); }

    // Takes one Set-Cookie value per line and sends each as its own header, since attributes such
    // as Path belong to a single cookie.
    LoginSession login(const QByteArray& setCookies)
    {
        Reply reply = Reply::json(200, R"({"matrix":{"accessToken":"tok","userId":"@a:x"}})");
        for (const QByteArray& cookie : setCookies.split('\n'))
            reply.withHeader("Set-Cookie", cookie);
        server.reply("POST", "/dashboard/api/auth/login/", reply);
        return NBTest::waitFor(Dashboard::login(address, QStringLiteral("alice"), QStringLiteral("pw")));
    }

    FixtureServer server;
    // Initialised from the server's origin, so it must stay declared after the server.
    NBCore::ServerAddress address{server.origin()};
};

// Only the name and value of the session cookie are kept, without its attributes, and the first
// one wins: "abc" is taken and "second" ignored. A missing or unusable cookie does not fail the
// login.
TEST_F(DashboardTest, LoginKeepsOnlyAUsableSessionCookie)
{
    struct Case {
        const char* name;
        QByteArray setCookies;
        // The expected Cookie header text; nullopt means that the login succeeds without a cookie.
        // A Secure cookie ends there because this server speaks plain HTTP.
        std::optional<QString> cookie;
    };
    const Case cases[] = {
        {"several cookies", "theme=dark; Path=/\nnb_dash_sess=abc; Path=/; HttpOnly; Max-Age=60\nnb_dash_sess=second",
         QStringLiteral("nb_dash_sess=abc")},
        {"a secure cookie over plain HTTP", "nb_dash_sess=abc; Secure", std::nullopt},
        {"no session cookie", "other=1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoginSession session = login(c.setCookies);
        EXPECT_EQ(session.cookie, c.cookie);
        EXPECT_EQ(session.account.accessToken(), QStringLiteral("tok"));
        EXPECT_EQ(session.account.userID(), QStringLiteral("@a:x"));
        EXPECT_EQ(session.account.matrix(), address);
        EXPECT_EQ(session.account.controller(), address);
    }
    // Every case sends the same login request, so looking at the last one is enough.
    const NBFixture::RecordedRequest request = server.requests().last();
    EXPECT_EQ(request.target, QByteArray("/dashboard/api/auth/login/"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(request.header("Authorization").has_value());
    // Compares parsed objects, so the order of the keys in the body does not matter.
    EXPECT_EQ(NBTest::jsonObject(request.body.constData()), NBTest::jsonObject(R"({"username":"alice","password":"pw"})"));
}

TEST_F(DashboardTest, LoginRefusesRepliesWithoutTokenOrUser)
{
    // The bodies fail at different depths: an empty user id, a missing one, a "matrix" that is no
    // object, and no "matrix" at all. Each arrives with status 200, so only the content can cause
    // the refusal.
    for (const char* body : {R"({"matrix":{"accessToken":"tok","userId":""}})", R"({"matrix":{"accessToken":"tok"}})",
                             R"({"matrix":"tok"})", R"({})"}) {
        server.reply("POST", "/dashboard/api/auth/login/", Reply::json(200, body));
        try {
            NBTest::waitFor(Dashboard::login(address, QStringLiteral("alice"), QStringLiteral("pw")));
            ADD_FAILURE() << body;
        } catch (const NBCore::APIError& error) {
            EXPECT_EQ(error.kind(), NBCore::APIError::Kind::InvalidResponse) << body;
        }
    }
    // A 401 must stay recognisable as a refused login and not turn into the invalid-response error
    // above.
    server.reply("POST", "/dashboard/api/auth/login/", Reply::json(401, R"({"error":"bad"})"));
    try {
        NBTest::waitFor(Dashboard::login(address, QStringLiteral("alice"), QStringLiteral("pw")));
        ADD_FAILURE() << "a refused login succeeded";
    } catch (const NBCore::APIError& error) {
        EXPECT_TRUE(error.isUnauthorized());
    }
}

// Both sign-outs are refused here, with 401 and 500, yet waitFor must return without throwing and
// the second request must still follow the first.
TEST_F(DashboardTest, LogoutEndsTheDashboardThenTheHomeserverWhateverFails)
{
    const NBCore::AccountSession account(address, address, QStringLiteral("tok"), QStringLiteral("@a:x"));
    server.reply("POST", "/dashboard/api/auth/logout/", Reply::json(401, "{}"));
    server.reply("POST", "/_matrix/client/v3/logout", Reply::json(500, "{}"));
    NBTest::waitFor(Dashboard::logout(LoginSession{account, QStringLiteral("nb_dash_sess=abc")}));
    EXPECT_EQ(paths(server), (QList<QByteArray>{"POST /dashboard/api/auth/logout/", "POST /_matrix/client/v3/logout"}));
    // Each service gets only its own credential: the cookie goes to the dashboard, the bearer
    // token to the homeserver.
    EXPECT_EQ(server.requests()[0].header("Cookie"), QByteArray("nb_dash_sess=abc"));
    EXPECT_FALSE(server.requests()[0].header("Authorization").has_value());
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(server.requests()[1].body, QByteArray("{}"));

    // Without a cookie only the homeserver is asked.
    server.clearRequests();
    NBTest::waitFor(Dashboard::logout(LoginSession{account, std::nullopt}));
    EXPECT_EQ(paths(server), QList<QByteArray>{"POST /_matrix/client/v3/logout"});
}

// An absent cookie leaves no key when written. Reading accepts an explicit null as absent too, but
// a missing account is an error.
TEST_F(DashboardTest, ASessionWithoutCookieIsWrittenWithoutTheKey)
{
    const NBCore::AccountSession account(address, address, QStringLiteral("tok"), QStringLiteral("@a:x"));
    const NBCore::JSONObject written = LoginSession{account, std::nullopt}.toJSON();
    EXPECT_EQ(written.keys(), QStringList{QStringLiteral("account")});
    const LoginSession read = LoginSession::fromJSON(NBCore::JSONObject{{QStringLiteral("account"), account.toJSON()},
                                                                        {QStringLiteral("cookie"), nullptr}});
    EXPECT_FALSE(read.cookie.has_value());
    EXPECT_THROW(LoginSession::fromJSON(NBCore::JSONObject{{QStringLiteral("cookie"), QStringLiteral("x")}}),
                 NBCore::DecodeError);
}

// The token already exists when the profile read fails, so it has to be signed out again or it
// would stay valid with nobody using it.
TEST_F(DashboardTest, APasswordLoginWhoseProfileIsRefusedLogsItsTokenOut)
{
    NBFixture::SignInRoutes routes(server, NBFixture::SignInRoutes::Account{});
    // The password login itself succeeds; this 403 makes the step after it fail.
    server.reply("GET", "/api/v1/me", Reply::json(403, R"({"error":"no access"})"));
    NBCore::APIClient api;
    try {
        NBTest::waitFor(RequestHelpers::macLogin(api, address, address, QStringLiteral("alice"), QStringLiteral("secret")));
        ADD_FAILURE() << "signed in";
    } catch (const NBCore::APIError& error) {
        // The caller gets the profile's 403, not an outcome of the sign-out that follows it.
        EXPECT_EQ(error.status(), 403);
    }
    EXPECT_EQ(paths(server), (QList<QByteArray>{"POST /_matrix/client/v3/login", "GET /api/v1/me",
                                                "POST /_matrix/client/v3/logout"}));
    // The request list shows that a logout was sent; this shows that it ended the token that the
    // login had issued.
    EXPECT_TRUE(routes.liveTokens().isEmpty());

    // A refused login sends no sign-out, and says what a refusal of the login itself means.
    server.clearRequests();
    try {
        NBTest::waitFor(RequestHelpers::macLogin(api, address, address, QStringLiteral("alice"), QStringLiteral("wrong")));
        ADD_FAILURE() << "signed in";
    } catch (const NBCore::NBError& error) {
        // The error carries a message about a wrong account or password that can be shown to the
        // user.
        EXPECT_EQ(error.errorDescription(), QStringLiteral("账号或密码错误，请检查后重试。"));
    }
    EXPECT_EQ(paths(server), QList<QByteArray>{"POST /_matrix/client/v3/login"});
}

} // namespace
