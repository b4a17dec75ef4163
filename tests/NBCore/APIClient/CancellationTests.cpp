#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/NetworkError.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

class CancellationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    ServerAddress address() const { return ServerAddress(server.origin()); }

    // Cancels as soon as the condition holds, checked every few milliseconds.
    void cancelWhen(std::function<bool()> condition)
    {
        QObject::connect(&watch, &QTimer::timeout, [this, condition = std::move(condition)] {
            if (condition()) {
                watch.stop();
                cancellation->cancel();
            }
        });
        watch.start(2);
    }

    FixtureServer server;
    // Limits far above what the tests need: a request that ends ends by its cancellation.
    APIClient client{std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::seconds(20), std::chrono::seconds(30)})};
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    QTimer watch;
};

const QStringList syncPath{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("sync")};

TEST_F(CancellationTest, AWaitingRequestClosesItsConnectionAtOnceAndFailsAsCancelled)
{
    struct Case {
        const char* name;
        bool held;
        std::chrono::milliseconds delay;
    };
    const QList<Case> cases{{"held long poll", true, std::chrono::milliseconds(0)},
                            {"slow reply", false, std::chrono::milliseconds(15'000)}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.clearRequests();
        cancellation = std::make_shared<Cancellation>();
        Reply reply = Reply::json(200, R"({"next_batch":"s2"})");
        reply.held = test.held;
        reply.delay = test.delay;
        server.reply("GET", "/_matrix/client/v3/sync", reply);
        const qsizetype abandonedBefore = server.abandoned().size();
        cancelWhen([&] { return server.waiting("/_matrix/client/v3/sync") == 1; });

        QElapsedTimer clock;
        clock.start();
        const std::optional<NetworkError> error = NBTest::errorOf<NetworkError>(
            client.request<JSONObject>(address(), syncPath, QStringLiteral("t"), QStringLiteral("GET"), {}, {}, std::nullopt,
                                       cancellation));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), NetworkError::Kind::Cancelled);
        EXPECT_EQ(error->errorDescription(), QStringLiteral("请求已取消。"));
        EXPECT_LT(clock.elapsed(), 5'000);
        // The server sees the client close the connection; the reply it would have sent never goes out.
        ASSERT_TRUE(server.waitForAbandoned(abandonedBefore + 1, std::chrono::seconds(5)));
        EXPECT_EQ(server.abandoned().last().path, QByteArray("/_matrix/client/v3/sync"));
        EXPECT_EQ(server.waiting("/_matrix/client/v3/sync"), 0);
    }
}

TEST_F(CancellationTest, ACancelledHandleSendsNothing)
{
    server.reply("GET", "/api/v1/thing", Reply::json(200, "{}"));
    cancellation->cancel();
    HTTPRequest request;
    request.url = address().urlText({QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("thing")});
    request.cancellation = cancellation;
    const std::optional<NetworkError> error = NBTest::errorOf<NetworkError>(client.transport()->send(request));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetworkError::Kind::Cancelled);

    // A request sent afterwards on the same session is the first the server sees.
    request.cancellation.reset();
    EXPECT_EQ(NBTest::waitFor(client.transport()->send(request)).status, 200);
    ASSERT_EQ(server.requestCount(), 1);
}

TEST_F(CancellationTest, AReplyThatCompletesAsItIsCancelledIsNeverReportedNorDecoded)
{
    server.reply("GET", "/_matrix/client/v3/sync", Reply::json(200, R"({"next_batch":"s2"})"));
    // The session hears of the finished reply before the request does: cancelling then means the
    // whole body is there when the request learns of the cancellation.
    QObject::connect(client.transport().get(), &QNetworkAccessManager::finished, cancellation.get(),
                     [&] { cancellation->cancel(); });
    const std::optional<NetworkError> error = NBTest::errorOf<NetworkError>(client.request<JSONObject>(
        address(), syncPath, QStringLiteral("t"), QStringLiteral("GET"), {}, {}, std::nullopt, cancellation));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetworkError::Kind::Cancelled);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(CancellationTest, AStreamedBodyGetsNoPieceAfterTheCancellation)
{
    // 256 MiB, produced while it is sent: far more than can arrive before the cancellation.
    server.reply("GET", "/download", Reply::repeated(200, QByteArray(64 * 1024, 'z'), qint64(256) << 20));
    qint64 received = 0;
    qint64 receivedAtCancel = -1;
    HTTPRequest request;
    request.url = address().urlText({QStringLiteral("download")});
    request.cancellation = cancellation;
    // A download streamed to disk, whose cap is far above what arrives.
    request.bodyLimit = qint64(4) << 30;
    request.bodySink = [&](int, QByteArrayView piece) {
        received += piece.size();
        if (receivedAtCancel < 0 && received > 0) {
            receivedAtCancel = received;
            // Cancelled from inside the sink: more pieces may be queued already.
            cancellation->cancel();
        }
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    const std::optional<NetworkError> error = NBTest::errorOf<NetworkError>(client.transport()->send(request));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NetworkError::Kind::Cancelled);
    EXPECT_EQ(received, receivedAtCancel);
    EXPECT_LT(clock.elapsed(), 5'000);
}

} // namespace
