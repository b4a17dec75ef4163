/*
 * Runs the API client against a fixture server and checks both ends: the requests the server
 * recorded and the value or error the caller gets. A test typically registers a reply for a method
 * and path, awaits the client's coroutine through waitFor, or through errorOf when it expects a
 * failure, and then reads the recorded requests. Faults, delays and held replies play the part of
 * a bad network, with short session limits where a timeout is expected. The rate-limit and
 * upload-percent arithmetic is also checked directly, without a server.
 */
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/NetworkError.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// Reaches the pipeline that endpoints use directly.
class EndpointClient : public APIClient {
public:
    using APIClient::APIClient;
    using APIClient::perform;
};

// GoogleTest builds a new fixture object for each test, so registered replies and recorded
// requests do not carry over from one test to the next.
class APIClientTest : public ::testing::Test {
protected:
    // Before the members: a session needs the application.
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    ServerAddress address() const { return ServerAddress(server.origin()); }

    // The target that the client must put in the request line for these segments and query.
    QByteArray expectedTarget(const QStringList& path, const QMap<QString, QString>& query = {}) const
    {
        return address().urlText(path, query).mid(server.origin().size());
    }

    // Declared before the client and so destroyed after it: the server is still there while the
    // client shuts down.
    FixtureServer server;
    // Limits far above what the tests need, so that a loaded machine does not fail them.
    EndpointClient client{std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::seconds(20), std::chrono::seconds(30)})};
};

// The client judges a reply by its path as well as its status, so the tests choose between these
// two paths to get the Matrix rules or the controller's.
const QStringList matrixPath{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                             QStringLiteral("thing")};
const QStringList controllerPath{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("thing")};

TEST_F(APIClientTest, DecodesTheReplyAndSendsTheRequestAsComposed)
{
    // The reply is registered under the decoded path, with a plain "!", ":", "+" and space, while
    // the target checked below is the encoded one.
    server.reply("POST", "/_matrix/client/v3/rooms/!abc:example.org/send/m.room.message/a+b c",
                 Reply::json(200, R"({"event_id":"$e"})"));
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("rooms"),   QStringLiteral("!abc:example.org"), QStringLiteral("send"),
                           QStringLiteral("m.room.message"), QStringLiteral("a+b c")};
    // QMap iterates in key order, so "a" goes out before "b" although it is inserted second. The
    // "+" in the value must become %2B, because many servers read a bare "+" in a query as a
    // space.
    const QMap<QString, QString> query{{QStringLiteral("b"), QStringLiteral("2")},
                                       {QStringLiteral("a"), QStringLiteral("1+x y")}};
    const JSONObject reply = NBTest::waitFor(client.request<JSONObject>(
        address(), path, QStringLiteral("secret"), QStringLiteral("POST"), query, JSONObject{{"body", "hi"}}));
    EXPECT_EQ(reply.string(u"event_id"), QStringLiteral("$e"));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const NBFixture::RecordedRequest& sent = requests.first();
    EXPECT_EQ(sent.target,
              "/_matrix/client/v3/rooms/%21abc%3Aexample.org/send/m.room.message/a%2Bb%20c?a=1%2Bx%20y&b=2");
    // The literal above pins the encoding; this line shows that expectedTarget agrees with it,
    // which the tests that use only the helper depend on.
    EXPECT_EQ(sent.target, expectedTarget(path, query));
    EXPECT_EQ(sent.header("Authorization"), "Bearer secret");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"body":"hi"})");
    // An ordinary request says nothing about caching; the no-store test below expects the header.
    EXPECT_EQ(sent.header("Cache-Control"), std::nullopt);
}

TEST_F(APIClientTest, TheRequestTargetIsTheComposedURLByteForByte)
{
    // One wildcard registration has to answer for all the segments below, including the one that
    // contains slashes.
    server.reply("GET", "/t/*", Reply::json(200, "{}"));
    // These characters have a meaning in URLs or are often encoded inconsistently. A "/", "?" or
    // "#" left bare would split or end the path, and the literal text "%2E%2E" has to travel as
    // "%252E%252E", or the server would decode it to "..".
    const QList<QString> segments{
        QStringLiteral("!room:example.org"), QStringLiteral("$event/with/slashes"), QStringLiteral("[a]{b}|c^d`e"),
        QStringLiteral("q?x=1&y#frag"), QStringLiteral("100% \"quoted\" <tag>"), QStringLiteral("中文 ü"),
        QStringLiteral("a;b,c=d+e@f'g(h)*i"), QStringLiteral("~tilde-_.ok"), QStringLiteral("%2E%2E"),
    };
    for (const QString& segment : segments) {
        // Forgets the previous segment's request, so that the count of 1 and first() refer to this
        // one.
        server.clearRequests();
        const QStringList path{QStringLiteral("t"), segment};
        // The segment serves as a query value too, under a key made of query separators; the
        // second entry covers a value that is empty.
        const QMap<QString, QString> query{{QStringLiteral("k&=?"), segment}, {QStringLiteral("a"), QString()}};
        NBTest::waitFor(client.request<JSONObject>(address(), path, std::nullopt, QStringLiteral("GET"), query));
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().first().target, expectedTarget(path, query)) << segment.toStdString();
        // Compares the decoded path with the raw segment, so an encoding mistake shows even if
        // expectedTarget, which composes URLs with ServerAddress as well, makes the same one.
        EXPECT_EQ(server.requests().first().path, "/t/" + segment.toUtf8()) << segment.toStdString();
    }
}

TEST_F(APIClientTest, BodyAndTokenArePresentEvenWhenEmpty)
{
    server.reply("PUT", "/api/v1/thing", Reply::json(200, "{}"));
    server.reply("GET", "/api/v1/thing", Reply::json(200, "{}"));
    // An empty QString still counts as a token and an empty JSONObject as a body; std::nullopt, or
    // leaving the argument out, means that there is none. The PUT takes the first way and the GET
    // the second.
    NBTest::waitFor(client.request<JSONObject>(address(), controllerPath, QString(), QStringLiteral("PUT"), {},
                                              JSONObject()));
    NBTest::waitFor(client.request<JSONObject>(address(), controllerPath, std::nullopt));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // HTTP drops the space at the end of a field value, so the server sees the bare scheme.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[1].body, "");
}

TEST_F(APIClientTest, BodilessPostKeepsItsQueryAndAnnouncesNoContent)
{
    server.reply("POST", "/api/v1/thing", Reply::json(200, "{}"));
    const QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("5")}};
    NBTest::waitFor(client.request<JSONObject>(address(), controllerPath, QStringLiteral("t"), QStringLiteral("POST"),
                                              query));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().target, "/api/v1/thing?limit=5");
    // A POST without a body still states its length, so the server knows that nothing follows the
    // headers.
    EXPECT_EQ(server.requests().first().header("Content-Length"), "0");
}

TEST_F(APIClientTest, MapsErrorRepliesToTheirMessages)
{
    struct Case {
        QStringList path;
        Reply reply;
        int status;
        QString text;
    };
    // The detail after the colon comes from the reply when it has a usable text: "error" in the
    // Matrix 403, "message" in the controller's, whose "error" is the number 5. An empty object or
    // an HTML page has none, so the phrase for the status takes its place, and no HTML reaches the
    // user.
    const QList<Case> cases{
        {matrixPath, Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})"), 401,
         QStringLiteral("登录已失效，请退出后重新登录。")},
        {matrixPath, Reply::json(403, R"({"errcode":"M_FORBIDDEN","error":"x"})"), 403,
         QStringLiteral("当前账号没有访问权限：x")},
        {controllerPath, Reply::json(403, R"({"error":5,"message":"no team"})"), 403,
         QStringLiteral("当前账号没有访问权限：no team")},
        {controllerPath, Reply::json(404, "{}"), 404, QStringLiteral("服务未提供此接口，请确认地址和 NB 版本。未找到")},
        {matrixPath, Reply::json(413, R"({"errcode":"M_TOO_LARGE","error":"big"})"), 413,
         QStringLiteral("文件超过服务器允许的大小，请选择较小的文件。")},
        {controllerPath, Reply::text(500, "<html><body>Oops</body></html>", "text/html"), 500,
         QStringLiteral("请求失败（500）：服务器内部错误")},
        // The controller has no Matrix rate limits: its 429 is an ordinary error.
        {controllerPath, Reply::json(429, R"({"message":"slow down","retry_after_ms":1500})"), 429,
         QStringLiteral("请求失败（429）：slow down")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        // Several cases share a path, so the loop relies on a new registration replacing the
        // earlier one for the same method and path.
        server.reply("GET", "/" + test.path.join(QLatin1Char('/')).toUtf8(), test.reply);
        const std::optional<APIError> error =
            NBTest::errorOf<APIError>(client.request<JSONObject>(address(), test.path, QStringLiteral("t")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::Http);
        EXPECT_EQ(error->status(), test.status);
        EXPECT_EQ(error->errorDescription(), test.text);
        // A 403 means that the account lacks access, not that its login has expired, so it must
        // not count as unauthorized.
        EXPECT_EQ(error->isUnauthorized(), test.status == 401);
    }
}

TEST_F(APIClientTest, RateLimitsOnMatrixPathsFailAtOnceWithTheWait)
{
    struct Case {
        Reply reply;
        int seconds;
    };
    // Waits are rounded up to whole seconds: 1500 ms gives 2 and a header of "12.2" gives 13. A
    // wait of 0 in the body falls through to the header, no readable wait gives 30, and 400000 ms
    // is capped at 300. The 400 reply counts as a rate limit because of its errcode, and is
    // reported as 429 like the others.
    const QList<Case> cases{
        {Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":1500})"), 2},
        {Reply::json(400, R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow"})"), 30},
        {Reply::json(429, R"({"retry_after_ms":0})").withHeader("Retry-After", "12.2"), 13},
        {Reply::json(429, "not json"), 30},
        {Reply::json(429, R"({"retry_after_ms":400000})"), 300},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.seconds);
        server.clearRequests();
        server.reply("GET", "/_matrix/client/v3/thing", test.reply);
        const std::optional<APIError> error =
            NBTest::errorOf<APIError>(client.request<JSONObject>(address(), matrixPath, QStringLiteral("t")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status(), 429);
        EXPECT_EQ(error->errorDescription(),
                  QStringLiteral("请求失败（429）：请求过于频繁，请在 %1 秒后重试。").arg(test.seconds));
        EXPECT_EQ(server.requestCount(), 1) << "a rate limit is never retried";

        // request() turns the limit into an APIError, while perform() lets the RateLimit itself
        // through; EndpointClient makes perform() public so that this can be seen.
        const std::optional<APIClient::RateLimit> limit = NBTest::errorOf<APIClient::RateLimit>(
            client.perform<JSONObject>(address(), matrixPath, QStringLiteral("t"), QStringLiteral("GET"), {},
                                       std::nullopt, std::nullopt));
        ASSERT_TRUE(limit);
        EXPECT_EQ(limit->seconds(), test.seconds);
    }
}

TEST(RateLimitTest, ReadsTheWaitFromTheBodyThenTheHeader)
{
    struct Case {
        std::optional<JSONValue> milliseconds;
        std::optional<QString> header;
        int seconds;
    };
    // The body's value is used when it is a positive number or a text that reads as one: "2500" is
    // 2.5 s, rounded up to 3. Zero, a negative number, a boolean and "25 00" do not count, and the
    // header is tried next, as with true and "4", which gives 4. A date or "inf" in the header is
    // no wait either, which leaves the default of 30.
    const QList<Case> cases{
        {JSONValue(1500), std::nullopt, 2},
        {JSONValue(400000), std::nullopt, 300},
        {JSONValue(0), QStringLiteral("12.2"), 13},
        {std::nullopt, std::nullopt, 30},
        {JSONValue("2500"), std::nullopt, 3},
        {JSONValue("25 00"), std::nullopt, 30},
        {JSONValue(true), QStringLiteral("4"), 4},
        {JSONValue(-5000), std::nullopt, 30},
        {JSONValue(1), std::nullopt, 1},
        {std::nullopt, QStringLiteral("Wed, 21 Oct 2026 07:28:00 GMT"), 30},
        {std::nullopt, QStringLiteral("inf"), 30},
    };
    for (const Case& test : cases) {
        const APIClient::RateLimit limit(test.milliseconds, test.header);
        EXPECT_EQ(limit.seconds(), test.seconds) << test.header.value_or(QString()).toStdString();
    }
    // The limit's own text lacks the prefix with the status that request() puts before it.
    EXPECT_EQ(APIClient::RateLimit(JSONValue(1500), std::nullopt).errorDescription(),
              QStringLiteral("请求过于频繁，请在 2 秒后重试。"));
}

TEST_F(APIClientTest, NeverFollowsARedirect)
{
    server.reply("GET", "/api/v1/thing", Reply::json(302, "").withHeader("Location", "/api/v1/elsewhere"));
    // The redirect's target would answer with success, so a client that followed it would return a
    // value and errorOf would find no APIError.
    server.reply("GET", "/api/v1/elsewhere", Reply::json(200, "{}"));
    const std::optional<APIError> error =
        NBTest::errorOf<APIError>(client.request<JSONObject>(address(), controllerPath, QStringLiteral("t")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("请求失败（302）：已找到"));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(APIClientTest, NeverSendsCookiesItWasGiven)
{
    server.reply("GET", "/api/v1/thing",
                 Reply::json(200, "{}").withHeader("Set-Cookie", "nb_dash_sess=abc; Path=/; HttpOnly"));
    // The first reply hands out the cookie, so the second request is the earliest that could send
    // it back.
    NBTest::waitFor(client.request<JSONObject>(address(), controllerPath, QStringLiteral("t")));
    NBTest::waitFor(client.request<JSONObject>(address(), controllerPath, QStringLiteral("t")));
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
}

TEST_F(APIClientTest, UndecodableSuccessFailsWithTheDecoderError)
{
    // An array where an object is asked for, a text that is not JSON, and no body at all. The
    // status is 200 each time, so the failure belongs to the decoder and is not an APIError.
    for (const QByteArray& body : {QByteArray("[1,2]"), QByteArray("<html>"), QByteArray()}) {
        server.reply("GET", "/api/v1/thing", Reply::json(200, body));
        EXPECT_TRUE(NBTest::errorOf<DecodeError>(client.request<JSONObject>(address(), controllerPath, std::nullopt)))
            << body.constData();
    }
}

TEST_F(APIClientTest, RefusesDotAndEmptySegmentsBeforeConnecting)
{
    // URL rules resolve dot segments away: "/api/v1/../admin" names "/api/admin", another route
    // than the caller composed. The last two paths end in the empty segment that "dashboard"
    // permits, and are refused for the empty segment in the middle and for the "..".
    const QStringList paths[] = {
        {"api", "v1", ".", "admin"},
        {"api", "v1", "..", "admin"},
        {"api", "v1", "tasks", "", "files"},
        {"api", "v1", "tasks", ""},
        {"_matrix", "client", "v3", "rooms", "", "messages"},
        {"dashboard", "", "files", ""},
        {"dashboard", "api", "..", ""},
    };
    for (const QStringList& path : paths) {
        const std::optional<APIError> error =
            NBTest::errorOf<APIError>(client.request<JSONObject>(address(), path, QStringLiteral("t")));
        ASSERT_TRUE(error) << path.join(u'/').toStdString();
        EXPECT_EQ(error->kind(), APIError::Kind::InvalidAddress) << path.join(u'/').toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);

    // A last empty segment stays legal below "dashboard": its routes end in "/".
    server.reply("GET", "/dashboard/api/files/", Reply::json(200, "{}"));
    NBTest::waitFor(client.request<JSONObject>(
        address(), {QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("files"), QString()},
        std::nullopt));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().target, "/dashboard/api/files/");
}

TEST_F(APIClientTest, NoStoreCapsTheBodyAndReportsOnlyTheReasonPhrase)
{
    // The length includes the two quotes, so ofLength(32768) holds 32766 letters, the size
    // expected after decoding. It must be at least 2.
    const auto ofLength = [](qsizetype length) {
        return '"' + QByteArray(length - 2, 'a') + '"';
    };
    const auto fetch = [&] {
        // The final true selects no-store mode. Each call starts a new request, which gets the
        // reply registered at that time.
        return client.perform<JSONValue>(address(), matrixPath, QStringLiteral("t"), QStringLiteral("GET"), {},
                                         std::nullopt, std::nullopt, true);
    };

    // The cap is inclusive and counts the bytes of the body: 32768 pass, and 32769 below fail.
    server.reply("GET", "/_matrix/client/v3/thing", Reply::json(200, ofLength(32768)));
    EXPECT_EQ(NBTest::waitFor(fetch()).string()->size(), 32766);
    EXPECT_EQ(server.requests().last().header("Cache-Control"), "no-store");

    server.reply("GET", "/_matrix/client/v3/thing", Reply::json(200, ofLength(32769)));
    std::optional<APIError> error = NBTest::errorOf<APIError>(fetch());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::ReplyTooLarge);

    // A large reply is abandoned once it passes the cap, not read to its end.
    server.reply("GET", "/_matrix/client/v3/thing", Reply::json(200, ofLength(4'000'000)));
    error = NBTest::errorOf<APIError>(fetch());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::ReplyTooLarge);
    // A reply that stalls past the cap fails with the cap's error, not later with the idle timeout's.
    Reply stalled = Reply::json(200, ofLength(200'000));
    stalled.fault = Reply::Fault::Stalled;
    server.reply("GET", "/_matrix/client/v3/thing", stalled);
    error = NBTest::errorOf<APIError>(fetch());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::ReplyTooLarge);

    server.reply("GET", "/_matrix/client/v3/thing",
                 Reply::json(500, R"({"errcode":"M_UNKNOWN","error":"database is down"})"));
    // The server's own text, "database is down", must not show up in this mode; the message has
    // just the phrase for 500.
    error = NBTest::errorOf<APIError>(fetch());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("请求失败（500）：服务器内部错误"));

    // No rate-limit handling in no-store mode either.
    server.reply("GET", "/_matrix/client/v3/thing", Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED"})"));
    // In the ordinary mode this reply on a Matrix path would be a rate limit with the default wait
    // of 30 seconds.
    error = NBTest::errorOf<APIError>(fetch());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("请求失败（429）：请求过多"));
}

TEST_F(APIClientTest, HeldRepliesAnswerConcurrentRequestsWhenReleased)
{
    Reply held = Reply::json(200, R"({"next_batch":"s2"})");
    held.held = true;
    server.reply("GET", "/_matrix/client/v3/sync", held);
    const QStringList sync{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("sync")};
    // A QCoro task runs as soon as it is created, up to its first suspension, so both requests are
    // under way before either is awaited.
    QCoro::Task<JSONObject> first = client.request<JSONObject>(address(), sync, QStringLiteral("t"));
    QCoro::Task<JSONObject> second = client.request<JSONObject>(address(), sync, QStringLiteral("t"));
    QTimer release;
    // Polls while waitFor runs the event loop, and releases only once both requests have arrived.
    // Since the timer then stops, a release after the first request alone could leave the second
    // one held until its time limit.
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (server.requestCount() == 2) {
            server.releaseHeld();
            release.stop();
        }
    });
    release.start(10);
    EXPECT_EQ(NBTest::waitFor(std::move(first)).string(u"next_batch"), QStringLiteral("s2"));
    EXPECT_EQ(NBTest::waitFor(std::move(second)).string(u"next_batch"), QStringLiteral("s2"));
}

TEST_F(APIClientTest, BrokenRepliesFailClearlyWithinTheLimits)
{
    struct Case {
        const char* name;
        Reply::Fault fault;
        bool held;
        NetworkError::Kind kind;
    };
    // A closed connection can be reported as lost at once. A server that stays connected but sends
    // nothing, from the start or midway, can only be given up when the idle limit runs out.
    const QList<Case> cases{
        {"truncated", Reply::Fault::TruncatedBody, false, NetworkError::Kind::ConnectionLost},
        {"stalled mid-body", Reply::Fault::Stalled, false, NetworkError::Kind::TimedOut},
        {"silent", Reply::Fault::None, true, NetworkError::Kind::TimedOut},
    };
    // The first limit is for idle time and the second for the whole request. With 300 ms against
    // 30 s, a timeout in this test has to come from the idle limit.
    EndpointClient impatient{std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::milliseconds(300), std::chrono::seconds(30)})};
    // Many rounds of the cuts: Qt's handling of a closed connection depends on when the close is seen.
    for (int round = 0; round < 10; ++round) {
        for (const Case& test : cases) {
            // A timeout does not depend on when a close is seen, and each one costs the full idle
            // limit, so those two cases run in the first round only: three requests then, and one
            // in each of the nine rounds after it.
            if (round > 0 && test.kind == NetworkError::Kind::TimedOut)
                continue;
            SCOPED_TRACE(test.name);
            Reply reply = Reply::json(200, '"' + QByteArray(20000, 'x') + '"');
            reply.fault = test.fault;
            reply.held = test.held;
            server.reply("GET", "/api/v1/thing", reply);
            QElapsedTimer elapsed;
            elapsed.start();
            const std::optional<NetworkError> error =
                NBTest::errorOf<NetworkError>(impatient.request<JSONValue>(address(), controllerPath, std::nullopt));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), test.kind);
            EXPECT_FALSE(error->errorDescription().isEmpty());
            // Ends by the idle limit, long before the whole-request limit.
            EXPECT_LT(elapsed.elapsed(), 10'000);
        }
    }
}

TEST_F(APIClientTest, AChunkedReplyCutShortNeverDecodesAsComplete)
{
    // Without a length, Qt cannot always tell a cut from the end; the JSON that arrived is incomplete.
    Reply reply = Reply::json(200, '"' + QByteArray(20000, 'x') + '"');
    reply.fault = Reply::Fault::ClosedMidBody;
    server.reply("GET", "/api/v1/thing", reply);
    // Either error is accepted, since it depends on whether Qt notices the early close. A cut body
    // lacks its closing quote, so it cannot decode even when the transport takes it for complete;
    // a normal return is the one outcome that fails the test.
    for (int round = 0; round < 10; ++round) {
        try {
            NBTest::waitFor(client.request<JSONValue>(address(), controllerPath, std::nullopt));
            ADD_FAILURE() << "a cut reply decoded";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind(), NetworkError::Kind::ConnectionLost);
        } catch (const DecodeError&) {
        }
    }
}

TEST_F(APIClientTest, TheWholeRequestLimitEndsASlowReply)
{
    // The reply comes within the idle limit, but after the limit of the whole request.
    Reply late = Reply::json(200, "{}");
    late.delay = std::chrono::milliseconds(3000);
    server.reply("GET", "/api/v1/thing", late);
    // The limits are the other way round from the test of broken replies: the 3000 ms delay is far
    // beyond the 200 ms for the whole request but well within the 20 s of idle time.
    EndpointClient hurried{std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::seconds(20), std::chrono::milliseconds(200)})};
    const std::optional<NetworkError> error =
        NBTest::errorOf<NetworkError>(hurried.request<JSONValue>(address(), controllerPath, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetworkError::Kind::TimedOut);
}

TEST(APIClientTransportTest, AClosedPortIsUnreachable)
{
    // This test has no fixture class to create the application, so it does so itself before the
    // server and the client need it.
    NBTest::ensureCoreApplication();
    QString origin;
    {
        // The server lives only for this block. Its origin is kept, and afterwards names a port on
        // which nothing should be listening.
        FixtureServer gone;
        origin = gone.origin();
    }
    APIClient client;
    const std::optional<NetworkError> error =
        NBTest::errorOf<NetworkError>(client.request<JSONValue>(ServerAddress(origin), controllerPath, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetworkError::Kind::Unreachable);
}

TEST(UploadPercentTest, TruncatesAndCapsAndNeedsATotal)
{
    // The fraction is dropped, so 1 of 3 is 33, and 7 of 3, which would be 233, stops at 100.
    // Without a positive total there is no percentage; Qt reports a total of -1 when it does not
    // know the size.
    EXPECT_EQ(uploadPercent(1, 3), 33);
    EXPECT_EQ(uploadPercent(3, 3), 100);
    EXPECT_EQ(uploadPercent(7, 3), 100);
    EXPECT_EQ(uploadPercent(0, 10), 0);
    EXPECT_EQ(uploadPercent(5, 0), std::nullopt);
    EXPECT_EQ(uploadPercent(5, -1), std::nullopt);
}

TEST_F(APIClientTest, ReportsUploadProgressUpToTheWhole)
{
    server.reply("POST", "/upload", Reply::json(200, "{}"));
    QList<int> reported;
    HTTPRequest request;
    // Goes straight to the transport, because the progress callback is a field of HTTPRequest.
    request.url = address().urlText({QStringLiteral("upload")});
    request.method = "POST";
    request.body = QByteArray(300'000, 'z');
    // The callback holds a reference to the local list, which stays valid because waitFor
    // completes the send within this scope.
    request.uploadProgress = [&](int percent) { reported.append(percent); };
    const HTTPReply reply = NBTest::waitFor(client.transport()->send(request));
    EXPECT_EQ(reply.status, 200);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), 100);
    // Equal neighbours count as sorted, so a percentage may be reported twice but must not go
    // back.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(server.requests().first().body.size(), 300'000);
}

} // namespace
