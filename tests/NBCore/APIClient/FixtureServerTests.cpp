/*
 * Tests the fixture server itself: how it picks a route, plays scripted replies, logs requests and
 * holds a reply back. Requests go through the client's transport without the endpoint layer above
 * it, so error statuses come back as plain replies to inspect. Each test has a fresh server, so
 * its routes and log start empty.
 */
#include "NBCore/APIClient/APIClient.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <thread>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// The fixture deployment that every network test stands on: its routing and its request log.
class FixtureServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    HTTPReply send(QByteArray method, const QString& path, std::optional<QByteArray> body = std::nullopt)
    {
        HTTPRequest request;
        // The path is appended as it stands, so callers write any percent-encoding themselves.
        request.url = (server.origin() + path).toUtf8();
        request.method = std::move(method);
        request.body = std::move(body);
        request.bodyLimit = ReplyLimit::listing;
        return NBTest::waitFor(client.transport()->send(request));
    }

    // Declared before the client, so it is destroyed after it and is still there while the client
    // shuts down.
    FixtureServer server;
    APIClient client;
};

TEST_F(FixtureServerTest, RoutesExactPathsBeforeTheLongestPrefix)
{
    // Scripted from the widest to the most exact, so a server that took the first match would
    // answer "api" every time. Path /tasks/7 fits all three routes and /tasks/8 the two prefixes,
    // where the longer one wins.
    server.reply("GET", "/api/v1/*", Reply::json(200, R"("api")"));
    server.reply("GET", "/api/v1/tasks/*", Reply::json(200, R"("tasks")"));
    server.reply("GET", "/api/v1/tasks/7", Reply::json(200, R"("seven")"));
    EXPECT_EQ(send("GET", "/api/v1/tasks/7").body, R"("seven")");
    EXPECT_EQ(send("GET", "/api/v1/tasks/8").body, R"("tasks")");
    EXPECT_EQ(send("GET", "/api/v1/teams").body, R"("api")");
    // A GET route answers HEAD too, without a body.
    const HTTPReply head = send("HEAD", "/api/v1/teams");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());

    // The path has a GET route, but the method must match too; what has no route gets a 404 with a
    // Matrix error body.
    const HTTPReply unknown = send("POST", "/api/v1/teams");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(JSONValue::parse(unknown.body).objectPtr()->string(u"errcode"), QStringLiteral("M_UNRECOGNIZED"));
}

TEST_F(FixtureServerTest, ScriptedRepliesComeInOrderAndTheLastRepeats)
{
    // Three calls meet two replies: 500, then 201, then 201 again. The header is also found under
    // another case.
    server.replies("PUT", "/x", {Reply::json(500, "{}"), Reply::json(201, "{}").withHeader("X-Try", "2")});
    EXPECT_EQ(send("PUT", "/x", "a").status, 500);
    const HTTPReply second = send("PUT", "/x", "b");
    EXPECT_EQ(second.status, 201);
    EXPECT_EQ(second.header("x-try"), "2");
    EXPECT_EQ(send("PUT", "/x", "c").status, 201);
}

TEST_F(FixtureServerTest, LogsEveryRequestAsSent)
{
    // The handler sees the path decoded and without its query: %21a%3Ab becomes !a:b. The log
    // keeps the raw target, query included.
    server.route("DELETE", "/rooms/*", [](const NBFixture::RecordedRequest& request) {
        return Reply::json(200, "{\"path\":\"" + request.path + "\"}");
    });
    const HTTPReply reply = send("DELETE", "/rooms/%21a%3Ab?reason=x%20y", QByteArray(R"({"k":1})"));
    EXPECT_EQ(reply.body, R"({"path":"/rooms/!a:b"})");
    const QList<NBFixture::RecordedRequest> log = server.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].method, "DELETE");
    EXPECT_EQ(log[0].target, "/rooms/%21a%3Ab?reason=x%20y");
    EXPECT_EQ(log[0].body, R"({"k":1})");
    // The body {"k":1} is 7 bytes long.
    EXPECT_EQ(log[0].header("content-length"), "7");
    // The client never sent this name, so the log must not show it as a header.
    EXPECT_EQ(log[0].header("REMOTE_ADDR"), std::nullopt);
}

TEST_F(FixtureServerTest, RepliesGoOutAsTheScriptedBytesWhateverEncodingTheClientAccepts)
{
    // Long and repetitive, so any compression by the server would plainly change the bytes.
    const QByteArray body = "{\"text\":\"" + QByteArray(64 * 1024, 'a') + "\"}";
    server.reply("GET", "/big", Reply::json(200, body));
    HTTPRequest request;
    request.url = (server.origin() + QStringLiteral("/big")).toUtf8();
    request.method = "GET";
    request.headers.emplaceBack("Accept-Encoding", "br, gzip, deflate");
    const HTTPReply reply = NBTest::waitFor(client.transport()->send(request));
    EXPECT_EQ(reply.header("content-encoding"), std::nullopt);
    EXPECT_EQ(reply.body, body);
    // The log still shows what the client asked for.
    EXPECT_EQ(server.requests().value(0).header("accept-encoding"), "br, gzip, deflate");
}

TEST_F(FixtureServerTest, BodiesOfAnySizeGoOutWholeWithTheirLength)
{
    // Bytes that differ along the body, so that a piece sent from the wrong place shows.
    QByteArray large(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + (i * 7 + i / 251) % 26);
    for (const QByteArray& body : {QByteArray(), QByteArray("x"), large}) {
        SCOPED_TRACE(body.size());
        server.reply("GET", "/body", Reply::text(200, body));
        const HTTPReply whole = send("GET", "/body");
        EXPECT_EQ(whole.status, 200);
        EXPECT_EQ(whole.header("content-length"), QByteArray::number(body.size()));
        // Comparing inside EXPECT_TRUE keeps a failure from printing 3 MiB of text.
        EXPECT_TRUE(whole.body == body);
        const HTTPReply head = send("HEAD", "/body");
        // HEAD announces the length that GET would send, though no body follows.
        EXPECT_EQ(head.header("content-length"), QByteArray::number(body.size()));
        EXPECT_TRUE(head.body.isEmpty());
    }
}

} // namespace

TEST_F(FixtureServerTest, AReleaseSentAsSoonAsTheRequestIsLoggedEndsItsHold)
{
    Reply held = Reply::json(200, R"("released")");
    held.held = true;
    server.reply("GET", "/held", held);
    // A race may go the right way by luck, so it is run 20 times.
    for (int round = 1; round <= 20; ++round) {
        // The release races the handler that starts the hold; it must win every time.
        std::thread releaser([this, round] {
            // The log is not cleared between rounds, so round n waits for the nth request in
            // total. The release follows at once, possibly before the handler has begun to hold
            // the reply.
            if (server.waitForRequests(round, std::chrono::seconds(5)))
                server.releaseHeld();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(send("GET", "/held").body, R"("released")");
        // A thread must be joined before it is destroyed, or the program terminates.
        releaser.join();
        // A release that got lost would leave the reply held and show here as a long wait.
        EXPECT_LT(elapsed.elapsed(), 5000);
    }
}
