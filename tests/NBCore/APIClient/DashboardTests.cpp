/*
 * Drives the client's dashboard calls (connecting, fetching avatars, logging out) against a
 * fixture server and checks both the outcome and the requests that reached it. Each test scripts
 * its replies first, awaits the call, then reads the server's request log, so a test with several
 * scenarios has to clear that log or count on from it. A dashboard access pairs a cookie with a
 * Matrix token of its own, and the tests keep both apart from the account's own token "tok". The
 * final test builds its own server, because it needs TLS and a locally accepted root.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

#include "FixtureDeployment/TestCertificates.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

// Adds a scripted sign-in to the endpoint fixture, whose account() is @alice:hs with the token
// "tok". The login bodies in this file either agree with that account or contradict it in one
// chosen field.
class Dashboard : public EndpointTest {
protected:
    // A login reply with the session cookie and the dashboard's own Matrix session.
    void login(const char* body, const QByteArray& cookie = "nb_dash_sess=abc; Path=/; HttpOnly")
    {
        // The unrelated csrftoken cookie comes first, so a client that took the first Set-Cookie
        // header, or joined them all, would not end up with nb_dash_sess=abc.
        server.reply("POST", "/dashboard/api/auth/login/",
                     Reply::json(200, body).withHeader("Set-Cookie", "csrftoken=x; Path=/").withHeader("Set-Cookie", cookie));
        // The logout and profile routes are always scripted with a success, so an unexpected
        // clean-up request does not fail by itself; it shows only in the request log. Tests that
        // want another answer must script it after calling login().
        server.reply("POST", "/dashboard/api/auth/logout/", Reply::json(200, "{}"));
        server.reply("POST", "/_matrix/client/v3/logout", Reply::json(200, "{}"));
        server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"alice","permissionLevel":0})"));
    }
};

// Agrees with account() in both user id and user name, while "dtok" differs from the account's
// "tok". The two cookie refusals use this body unchanged, so the cookie alone decides them.
const char* goodLogin =
    R"({"success":true,"mode":"matrix","matrix":{"userId":"@alice:hs","accessToken":"dtok"},"user":{"username":"alice"}})";

} // namespace

TEST_F(Dashboard, RequestsCarryTheCookieExceptTheLogin)
{
    const AccountSession session = connected();
    // The session already holds a cookie, yet the login request must carry no headers: signing in
    // again must not present the old session.
    const HTTPRequest login = APIClient::dashboardURLRequest(session, {"auth", "login"}, {});
    EXPECT_TRUE(login.url.endsWith("/dashboard/api/auth/login/"));
    EXPECT_TRUE(login.headers.isEmpty());
    const HTTPRequest logout = APIClient::dashboardURLRequest(session, {"auth", "logout"}, {});
    EXPECT_EQ(logout.headers, (RawHeaders{{"Cookie", "nb_dash_sess=s1"}}));
    EXPECT_TRUE(logout.noStore);

    // The route is scripted with the decoded name, while the log keeps the target as sent: 王
    // becomes %E7%8E%8B and the space %20.
    server.reply("GET", "/dashboard/api/nembra/avatars/human/王 小明/", Reply::text(200, "PNG"));
    EXPECT_EQ(NBTest::waitFor(client.dashboardAvatar(session, "王 小明", false)), "PNG");
    // An empty 200 body counts as a success and gives empty bytes, not an error.
    server.reply("GET", "/dashboard/api/nembra/avatars/agent/bot/", Reply::text(200, ""));
    EXPECT_EQ(NBTest::waitFor(client.dashboardAvatar(session, "bot", true)), "");
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/dashboard/api/nembra/avatars/human/%E7%8E%8B%20%E5%B0%8F%E6%98%8E/");
    // The avatar requests rely on the cookie alone. The account's Matrix token must not reach the
    // dashboard, so an Authorization header here would be a leak.
    for (const NBFixture::RecordedRequest& request : requests) {
        EXPECT_EQ(request.header("Cookie"), "nb_dash_sess=s1");
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
        EXPECT_EQ(request.header("Accept"), std::nullopt);
    }
}

TEST_F(Dashboard, BadSegmentsAndMissingAccessSendNothing)
{
    // A name becomes one path segment. ".." would climb, "a/b" would add a segment, and the tab
    // and 0x7f are control characters; each is refused before a request is made.
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\tb"), QStringLiteral("a\x7f")})
        EXPECT_EQ(apiFailure(client.dashboardAvatar(connected(), name, false)), invalidAddress()) << name.toStdString();

    // account() has no dashboard access, so the 401 is made up by the client without asking the
    // server. The request count at the end covers this call and the bad names above.
    const std::optional<APIError> missing = errorOf<APIError>(client.dashboardAvatar(account(), "bot", true));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status(), 401);
    EXPECT_EQ(missing->message(), QStringLiteral("Dashboard"));
    // A missing dashboard access says nothing about the account's own session: it must not sign out.
    EXPECT_FALSE(missing->isUnauthorized());
    EXPECT_TRUE(missing->isDashboardMissing());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Dashboard, ErrorReplies)
{
    const QByteArray path = "/dashboard/api/nembra/avatars/agent/bot/";
    // The replies are used up in order, one per call, so the three avatar calls below must keep
    // this sequence.
    server.replies("GET", path,
                   {Reply::json(404, R"({"error":"no such agent","message":"m"})"),
                    Reply::text(500, "<html>oops</html>", "text/html"), Reply::json(401, R"({"message":"m"})")});
    // With both fields present, "error" supplies the message and "message" is ignored.
    EXPECT_EQ(apiFailure(client.dashboardAvatar(connected(), "bot", true)),
              httpFailure(404, QStringLiteral("no such agent")));
    const std::optional<APIError> html = errorOf<APIError>(client.dashboardAvatar(connected(), "bot", true));
    ASSERT_TRUE(html);
    // An HTML error page is not quoted to the user; the text falls back to the status and the word
    // Dashboard.
    EXPECT_EQ(html->errorDescription(), QStringLiteral("请求失败（500）：Dashboard"));
    const std::optional<APIError> expired = errorOf<APIError>(client.dashboardAvatar(connected(), "bot", true));
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->message(), QStringLiteral("Dashboard"));
    // A 401 that the server really sent counts as unauthorized, unlike the locally made 401 for a
    // missing access.
    EXPECT_TRUE(expired->isUnauthorized());
}

TEST_F(Dashboard, ConnectKeepsOnlyTheSessionCookie)
{
    login(goodLogin);
    const AccountSession original = account();
    // Connecting hands back a session with the same id and account token plus the new access, so
    // callers have to go on with the returned session.
    const AccountSession session = NBTest::waitFor(client.connectDashboard(original, "pw"));
    ASSERT_TRUE(session.dashboard());
    EXPECT_EQ(session.id(), original.id());
    EXPECT_EQ(session.dashboard()->cookie, QStringLiteral("nb_dash_sess=abc"));
    EXPECT_EQ(session.dashboard()->matrixToken, QStringLiteral("dtok"));
    EXPECT_EQ(session.accessToken(), QStringLiteral("tok"));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    // Two requests make up a connection: the login, then the profile read with the account's own
    // token. The profile's name is what the login's "username" is held against, as the "another
    // username" refusal shows.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method + ' ' + requests[0].target, "POST /dashboard/api/auth/login/");
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Comparing parsed JSON leaves the key order free. The login sends the full user id, not the
    // short name.
    EXPECT_EQ(JSONValue::parse(requests[0].body), json(R"({"username":"@alice:hs","password":"pw"})"));
    EXPECT_EQ(requests[1].target, "/api/v1/me");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");

    // Two connections are two accesses.
    const AccountSession again = NBTest::waitFor(client.connectDashboard(account(), "pw"));
    // Both logins return the same cookie and token, so only the id can tell the two accesses
    // apart.
    EXPECT_NE(again.dashboard()->id, session.dashboard()->id);
}

TEST_F(Dashboard, ConnectRefusals)
{
    struct Case {
        const char* what;
        const char* body;
        QByteArray cookie;
        // The requests expected after the login itself, in the order they must be sent.
        QList<QByteArray> after;
    };
    const QByteArray logoutDashboard = "POST /dashboard/api/auth/logout/";
    const QByteArray logoutMatrix = "POST /_matrix/client/v3/logout";
    // What is cleaned up depends on what the reply proves. Without a usable cookie there is no
    // session to end. A wrong mode or user ends the dashboard session but leaves the Matrix token
    // alone. If the token is the account's own "tok", logging it out would sign the account out,
    // so again only the dashboard is ended. The string "true" is not the boolean true, and that
    // case ends both sessions. A wrong user name is found only after the profile request, hence
    // the extra GET.
    const Case cases[] = {
        {"empty cookie", goodLogin, "nb_dash_sess=; Path=/", {}},
        {"secure cookie over http", goodLogin, "nb_dash_sess=abc; Secure; Path=/", {}},
        {"not matrix mode", R"({"success":true,"mode":"legacy","matrix":{"userId":"@alice:hs","accessToken":"dtok"}})",
         "nb_dash_sess=abc", {logoutDashboard}},
        {"another user", R"({"success":true,"mode":"matrix","matrix":{"userId":"@bob:hs","accessToken":"dtok"}})",
         "nb_dash_sess=abc", {logoutDashboard}},
        {"no success", R"({"success":"true","mode":"matrix","matrix":{"userId":"@alice:hs","accessToken":"dtok"}})",
         "nb_dash_sess=abc", {logoutDashboard, logoutMatrix}},
        {"the account's own token",
         R"({"success":true,"mode":"matrix","matrix":{"userId":"@alice:hs","accessToken":"tok"},"user":{"username":"alice"}})",
         "nb_dash_sess=abc", {logoutDashboard}},
        {"another username",
         R"({"success":true,"mode":"matrix","matrix":{"userId":"@alice:hs","accessToken":"dtok"},"user":{"username":"bob"}})",
         "nb_dash_sess=abc", {"GET /api/v1/me", logoutDashboard, logoutMatrix}},
    };
    for (const Case& c : cases) {
        // Without this, requests from the previous case would be counted against this one.
        server.clearRequests();
        login(c.body, c.cookie);
        EXPECT_EQ(apiFailure(client.connectDashboard(account(), "pw")), invalidResponse()) << c.what;
        QList<QByteArray> sent = targets();
        // Stops here if nothing was sent, because removing the first entry of an empty list is not
        // allowed. The entry dropped is the login.
        ASSERT_FALSE(sent.isEmpty()) << c.what;
        sent.removeFirst();
        EXPECT_EQ(sent, c.after) << c.what;
        // Every clean-up ends the new session with its cookie, the Matrix one with the dashboard's token.
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.target == "/dashboard/api/auth/logout/") {
                EXPECT_EQ(request.header("Cookie"), "nb_dash_sess=abc") << c.what;
            }
            if (request.target == "/_matrix/client/v3/logout") {
                EXPECT_EQ(request.header("Authorization"), "Bearer dtok") << c.what;
            }
        }
    }

    // A refused profile request is passed on after the clean-up.
    server.clearRequests();
    login(goodLogin);
    // Has to follow login(), which scripts the same route with a 200; the later reply replaces the
    // earlier one.
    server.reply("GET", "/api/v1/me", Reply::json(403, R"({"message":"gone"})"));
    EXPECT_EQ(apiFailure(client.connectDashboard(account(), "pw")), httpFailure(403, QStringLiteral("gone")));
    // Skips the login and the refused profile request, leaving just the clean-up.
    EXPECT_EQ(targets().mid(2), (QList<QByteArray>{logoutDashboard, logoutMatrix}));

    // A reply that is no JSON object is the decoder's failure, with nothing to log out.
    server.clearRequests();
    login("[]");
    EXPECT_TRUE(errorOf<DecodeError>(client.connectDashboard(account(), "pw")));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Dashboard, LogoutNeverFails)
{
    // With no dashboard access there is nothing to end, so the call completes without sending.
    NBTest::waitFor(client.logoutDashboard(account()));
    EXPECT_EQ(server.requestCount(), 0);

    // Both routes answer with errors, and each call below must still complete normally.
    server.reply("POST", "/dashboard/api/auth/logout/", Reply::json(401, "{}"));
    server.reply("POST", "/_matrix/client/v3/logout", Reply::json(500, "{}"));
    // An empty Matrix token leaves only the dashboard session to end.
    NBTest::waitFor(client.logoutDashboard(connected(QString())));
    EXPECT_EQ(targets(), (QList<QByteArray>{"POST /dashboard/api/auth/logout/"}));
    EXPECT_EQ(onlyRequest().body, "{}");
    EXPECT_EQ(onlyRequest().header("Content-Type"), "application/json");

    server.clearRequests();
    // The dashboard's 401 must not stop the second request: the Matrix session is still logged
    // out, with the dashboard's token and not the account's.
    NBTest::waitFor(client.logoutDashboard(connected()));
    EXPECT_EQ(targets(), (QList<QByteArray>{"POST /dashboard/api/auth/logout/", "POST /_matrix/client/v3/logout"}));
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer dash-token");
    EXPECT_EQ(server.requests()[1].body, "{}");
}

TEST(DashboardOverHTTPS, ASecureCookieIsAccepted)
{
    // This test has no fixture class to create the application for it, and the network code needs
    // one.
    ensureCoreApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
    QCoreApplication::setApplicationName(QStringLiteral("DashboardOverHTTPS"));
    QTemporaryDir preferences;
    // QSettings applies a new path only to objects created afterwards, so this comes before any
    // trust is checked or accepted. The user's real settings stay untouched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());

    const NBFixture::TestCertificate root = NBFixture::TestCertificate::localRoot();
    NBFixture::FixtureServer server(NBFixture::FixtureServer::Options{.tls = NBFixture::TLSIdentity::servedBy(root)});
    // A server under a new local root must first yield a prompt. Accepting it comes before the
    // client connects, and the ASSERT guards the dereference.
    const std::optional<LocalTrustPrompt> prompt = NBTest::waitFor(LocalServerTrust::check(QUrl(server.origin())));
    ASSERT_TRUE(prompt);
    LocalServerTrust::accept(*prompt);

    // The Secure attribute that is refused over plain HTTP in ConnectRefusals must be accepted
    // here, since the origin is HTTPS. The attribute itself is not stored with the cookie.
    server.reply("POST", "/dashboard/api/auth/login/",
                 Reply::json(200, goodLogin).withHeader("Set-Cookie", "nb_dash_sess=abc; Secure; HttpOnly; Path=/"));
    server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"alice","permissionLevel":0})"));
    const ServerAddress address(server.origin());
    APIClient client;
    const AccountSession session = NBTest::waitFor(
        client.connectDashboard(AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@alice:hs")), "pw"));
    ASSERT_TRUE(session.dashboard());
    EXPECT_EQ(session.dashboard()->cookie, QStringLiteral("nb_dash_sess=abc"));
}
