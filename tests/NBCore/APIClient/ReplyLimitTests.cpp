#include "tests/NBCore/APIClient/EndpointTestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <functional>
#include <iostream>

using namespace NBCore;
using NBFixture::Reply;
using NBTest::apiFailure;

namespace {

class ReplyLimitTest : public NBTest::EndpointTest {
protected:
    // Reading 256 MiB may take a loaded machine longer than the usual test limits.
    APIClient patient{std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::seconds(20), std::chrono::seconds(120)})};
};

const NBTest::Failure tooLarge{APIError::Kind::ReplyTooLarge, 0, QString()};

// A piece of JSON-looking filler, sent over and over.
const QByteArray filler(64 * 1024, ' ');

struct CappedEndpoint {
    const char* name;
    QByteArray method;
    QByteArray path;
    qint64 cap;
    std::function<std::optional<NBTest::Failure>(APIClient&, const AccountSession&)> call;
};

const QList<CappedEndpoint> cappedEndpoints{
    {"sync", "GET", "/_matrix/client/v3/sync", ReplyLimit::sync,
     [](APIClient& client, const AccountSession& account) {
         return apiFailure(client.sync(account, QStringLiteral("s1"), false));
     }},
    {"history page", "GET", "/_matrix/client/v3/rooms/!r:hs/messages", ReplyLimit::listing,
     [](APIClient& client, const AccountSession& account) {
         return apiFailure(client.messages(account, QStringLiteral("!r:hs"), QStringLiteral("t1")));
     }},
    {"upload reply", "POST", "/_matrix/media/v3/upload", ReplyLimit::small,
     [](APIClient& client, const AccountSession& account) {
         return apiFailure(client.upload(account, QStringLiteral("a.txt"), QByteArray("x"), QStringLiteral("text/plain")));
     }},
    {"thumbnail", "GET", "/_matrix/client/v1/media/thumbnail/hs/m1", ReplyLimit::picture,
     [](APIClient& client, const AccountSession& account) {
         return apiFailure(client.thumbnail(account, QStringLiteral("mxc://hs/m1")));
     }},
};

TEST_F(ReplyLimitTest, AnAnnouncedLengthPastTheCapFailsBeforeTheBodyIsRead)
{
    for (const CappedEndpoint& endpoint : cappedEndpoints) {
        SCOPED_TRACE(endpoint.name);
        // One byte over the cap is announced, one piece is sent, and the rest never comes: a client that
        // waited for the body would end by its idle limit of 20 s instead.
        Reply stalled = Reply::repeated(200, filler, endpoint.cap + 1);
        stalled.fault = Reply::Fault::Stalled;
        server.reply(endpoint.method, endpoint.path, stalled);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(endpoint.call(patient, account()), tooLarge);
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST_F(ReplyLimitTest, AChunkedBodyFailsAsItPassesTheCap)
{
    for (const CappedEndpoint& endpoint : cappedEndpoints) {
        SCOPED_TRACE(endpoint.name);
        // No length is announced; the body runs on for twice the cap.
        Reply chunked = Reply::repeated(200, filler, 2 * endpoint.cap);
        chunked.fault = Reply::Fault::Chunked;
        server.reply(endpoint.method, endpoint.path, chunked);
        EXPECT_EQ(endpoint.call(patient, account()), tooLarge);
    }
}

TEST_F(ReplyLimitTest, ABodyOfExactlyTheCapIsRead)
{
    for (const Reply::Fault coding : {Reply::Fault::None, Reply::Fault::Chunked}) {
        QByteArray body = R"({"content_uri":"mxc://hs/up"})";
        body += QByteArray(ReplyLimit::small - body.size(), ' ');
        Reply reply = Reply::json(200, body);
        reply.fault = coding;
        server.reply("POST", "/_matrix/media/v3/upload", reply);
        EXPECT_EQ(NBTest::waitFor(client.upload(account(), QStringLiteral("a.txt"), QByteArray("x"),
                                                QStringLiteral("text/plain"))),
                  QStringLiteral("mxc://hs/up"));
    }
}

// An error reply is what it is whatever its length: a 401 past the cap still signs the user out, and a
// 429 still says how long to wait.
TEST_F(ReplyLimitTest, AnErrorStatusDecidesBeforeTheCap)
{
    const auto upload = [](APIClient& client, const AccountSession& account) {
        return apiFailure(client.upload(account, QStringLiteral("a.txt"), QByteArray("x"), QStringLiteral("text/plain")));
    };
    // A JSON request to the homeserver, which reads the rate limit's wait from the header.
    const auto post = [](APIClient& client, const AccountSession& account) {
        return apiFailure(client.request<JSONValue>(account.matrix(), {QStringLiteral("_matrix"), QStringLiteral("client"),
                                                                       QStringLiteral("v3"), QStringLiteral("thing")},
                                                    account.accessToken(), QStringLiteral("POST"), {}, JSONObject()));
    };
    struct Case {
        const char* name;
        QByteArray path;
        int status;
        std::function<std::optional<NBTest::Failure>(APIClient&, const AccountSession&)> call;
        NBTest::Failure expected;
    };
    const QList<Case> cases{
        {"upload, unauthorized", "/_matrix/media/v3/upload", 401, upload,
         NBTest::httpFailure(401, QStringLiteral("未授权"))},
        {"upload, rate limited", "/_matrix/media/v3/upload", 429, upload,
         NBTest::httpFailure(429, QStringLiteral("请求过多"))},
        {"JSON, unauthorized", "/_matrix/client/v3/thing", 401, post,
         NBTest::httpFailure(401, QStringLiteral("未授权"))},
        {"JSON, rate limited", "/_matrix/client/v3/thing", 429, post,
         NBTest::httpFailure(429, QStringLiteral("请求过于频繁，请在 7 秒后重试。"))},
    };
    for (const Case& c : cases) {
        // A stalled body is not waited for: its status came before it. (Qt reads a 401 whole, for its
        // authentication, before it reports one, so a stalled 401 ends by the idle limit.)
        for (const Reply::Fault coding : {Reply::Fault::None, Reply::Fault::Chunked, Reply::Fault::Stalled}) {
            if (coding == Reply::Fault::Stalled && c.status == 401)
                continue;
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(coding)));
            Reply large = Reply::repeated(c.status, filler, 8 * ReplyLimit::small);
            large.fault = coding;
            large.withHeader("Retry-After", "7");
            server.reply("POST", c.path, large);
            EXPECT_EQ(c.call(client, account()), c.expected);
        }
    }
}

// A reply whose reader stopped early (an error status the body sink refuses) is read to its end or
// aborted, never left to hold its request until the idle limit, also when its coding makes it larger
// than what it announced.
TEST_F(ReplyLimitTest, AStoppedErrorReplyEndsAtOnce)
{
    // Four bits of chance in every byte: it deflates to about 0.6 of its length, so that it announces less than one
    // buffer and inflates to more.
    QByteArray inflated(qsizetype(1600) << 10, Qt::Uninitialized);
    QRandomGenerator chance(7);
    for (char& byte : inflated)
        byte = char('a' + chance.bounded(16));
    // A zlib stream, which is what the "deflate" coding carries; qCompress puts a length before it.
    const QByteArray deflated = qCompress(inflated, 9).mid(4);
    ASSERT_LT(deflated.size(), 1 << 20);
    ASSERT_GT(inflated.size(), 1 << 20);
    struct Case {
        const char* name;
        Reply reply;
    };
    const QList<Case> cases{
        {"deflated", Reply::text(404, deflated).withHeader("Content-Encoding", "deflate")},
        {"plain, within one buffer", Reply::text(404, QByteArray(900 << 10, 'e'))},
        {"plain, past one buffer", Reply::text(404, QByteArray(3 << 20, 'e'))},
    };
    NetworkSession session(NetworkSession::Limits{std::chrono::seconds(10), std::chrono::seconds(30)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/preview", c.reply);
        HTTPRequest request;
        request.url = (server.origin() + QStringLiteral("/preview")).toUtf8();
        request.bodyLimit = ReplyLimit::listing;
        std::optional<int> refused;
        request.bodySink = [&](int status, QByteArrayView) {
            refused = status;
            return status >= 200 && status <= 299;
        };
        QElapsedTimer clock;
        clock.start();
        const HTTPReply reply = NBTest::waitFor(session.send(std::move(request)));
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(refused, 404);
        EXPECT_TRUE(reply.body.isEmpty());
    }
}

// The process's peak resident set in bytes, from the kernel's account.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// The peak resident set from now on: the peak of the tests run before in the same process would hide
// any growth measured after them.
qint64 peakResidentFromNow()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    return peakResidentBytes();
}

TEST_F(ReplyLimitTest, ASyncBodyOfTwoGibibytesIsRefusedAtTheCapWithinTheCapsMemory)
{
    const qint64 twoGibibytes = qint64(2) << 30;
    const qint64 before = peakResidentFromNow();
    ASSERT_GT(before, 0);
    for (const Reply::Fault coding : {Reply::Fault::None, Reply::Fault::Chunked}) {
        Reply huge = Reply::repeated(200, filler, twoGibibytes);
        huge.fault = coding;
        server.reply("GET", "/_matrix/client/v3/sync", huge);
        EXPECT_EQ(apiFailure(patient.sync(account(), QStringLiteral("s1"), false)), tooLarge);
    }
    const qint64 growth = peakResidentBytes() - before;
    std::cout << "peak resident set " << peakResidentBytes() / (1 << 20) << " MiB, grown by " << growth / (1 << 20)
              << " MiB (cap " << (ReplyLimit::sync >> 20) << " MiB)\n";
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's own bookkeeping grows with every allocation, so the bound holds only without it.
    EXPECT_LT(growth, ReplyLimit::sync + (qint64(100) << 20));
#endif
}

TEST_F(ReplyLimitTest, AChunkedBodyOfExactlyTheCapIsHeldOnce)
{
    // The body ends at the cap, where a buffer grown by doubling would be copied into one of twice the cap.
    Reply exact = Reply::repeated(200, filler, ReplyLimit::fileInMemory);
    exact.fault = Reply::Fault::Chunked;
    server.reply("GET", "/_matrix/client/v1/media/download/hs/m1", exact);
    const qint64 before = peakResidentFromNow();
    ASSERT_GT(before, 0);
    EXPECT_EQ(NBTest::waitFor(patient.download(account(), QStringLiteral("mxc://hs/m1"))).size(),
              ReplyLimit::fileInMemory);
    const qint64 growth = peakResidentBytes() - before;
    std::cout << "grown by " << growth / (1 << 20) << " MiB (cap " << (ReplyLimit::fileInMemory >> 20) << " MiB)\n";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(growth, ReplyLimit::fileInMemory + ReplyLimit::fileInMemory / 2);
#endif
}

} // namespace
