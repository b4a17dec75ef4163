/*
 * Exercises the client's media calls against a fixture server, checking both what the caller gets
 * back and what the server recorded. Each test scripts replies by method and path, makes its
 * calls, then reads the recorded requests. A scripted reply therefore has to be in place before
 * the call it answers, and clearing the recording leaves the replies standing.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class Media : public EndpointTest {};

} // namespace

TEST_F(Media, ContentURIs)
{
    for (const char* bad : {"mxc://hs1//abc", "mxc://hs1/abc/def", "mxc://hs1/", "mxc://hs1/..", "mxc://./abc",
                            "MXC://hs1/abc", "https://hs1/abc", "mxc:/hs1/abc"})
        EXPECT_EQ(apiFailure(client.download(account(), bad)), invalidAddress()) << bad;
    // Malformed addresses are refused before anything is sent, so the count is still 0 after all
    // eight.
    EXPECT_EQ(server.requestCount(), 0);

    // Replies are registered under the decoded path, while the recorded target keeps its encoding:
    // the colon before the port is plain here and %3A below.
    server.reply("GET", "/_matrix/client/v1/media/download/hs1:8448/abc", Reply::text(200, "bytes"));
    EXPECT_EQ(NBTest::waitFor(client.download(account(), "mxc://hs1:8448/abc")), "bytes");
    EXPECT_EQ(onlyRequest().target, "/_matrix/client/v1/media/download/hs1%3A8448/abc");
    EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer tok");
    EXPECT_EQ(onlyRequest().header("Accept"), std::nullopt);
}

TEST_F(Media, FallsBackToTheOlderEndpointsAfterA404Only)
{
    const QByteArray authenticated = "/_matrix/client/v1/media/download/hs/abc";
    const QByteArray older = "/_matrix/media/v3/download/hs/abc";
    // This reply stays registered through the loop below, so a client that also fell back after a
    // 401 or 500 would return "old" instead of failing.
    server.reply("GET", older, Reply::text(200, "old"));
    server.reply("GET", authenticated, Reply::json(404, R"({"errcode":"M_UNRECOGNIZED"})"));
    EXPECT_EQ(NBTest::waitFor(client.download(account(), "mxc://hs/abc")), "old");
    EXPECT_EQ(targets(), (QList<QByteArray>{"GET " + authenticated, "GET " + older}));

    for (int status : {401, 500}) {
        server.clearRequests();
        server.reply("GET", authenticated, Reply::json(status, R"({"error":"x"})"));
        const std::optional<Failure> failure = apiFailure(client.download(account(), "mxc://hs/abc"));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->status, status);
        EXPECT_EQ(server.requestCount(), 1);
    }

    server.clearRequests();
    // When both endpoints answer 404, the failure carries the fixed text for that status, not the
    // server's own "gone".
    server.reply("GET", authenticated, Reply::json(404, "{}"));
    server.reply("GET", older, Reply::json(404, R"({"error":"gone"})"));
    EXPECT_EQ(apiFailure(client.download(account(), "mxc://hs/abc")), httpFailure(404, QStringLiteral("未找到")));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(Media, ThumbnailsCarryTheirQueryOnBothTries)
{
    // The replies are registered without a query and still match, so only the recorded targets can
    // show that the second try repeats the first one's parameters.
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/hs/abc", Reply::json(404, "{}"));
    server.reply("GET", "/_matrix/media/v3/thumbnail/hs/abc", Reply::text(200, "jpeg"));
    EXPECT_EQ(NBTest::waitFor(client.thumbnail(account(), "mxc://hs/abc")), "jpeg");
    EXPECT_EQ(targets(), (QList<QByteArray>{
                             "GET /_matrix/client/v1/media/thumbnail/hs/abc?height=320&method=scale&width=400",
                             "GET /_matrix/media/v3/thumbnail/hs/abc?height=320&method=scale&width=400"}));
}

TEST_F(Media, RawTransfers)
{
    server.reply("PUT", "/api/v1/humans/alice/files/a b", Reply::json(201, "{}"));
    server.reply("POST", "/_matrix/raw/x", Reply::text(200, "ok"));
    server.reply("GET", "/api/v1/.../x", Reply::text(204, ""));
    // The body decides the method: none gives GET, a body gives POST, and a body with the last
    // flag set gives PUT with If-None-Match: *. The flag before the body chooses the root,
    // /_matrix when true and /api/v1 when false.
    NBTest::waitFor(client.bytes(account(), {"humans", "alice", "files", "a b"}, {}, false, QByteArray("data"), "text/plain", true));
    // An empty body is still a body, so this goes out as a POST with its content type.
    NBTest::waitFor(client.bytes(account(), {"raw", "x"}, {}, true, QByteArray(), "application/x-thing"));
    // Without a body, neither the content type nor the last flag leaves a header. A segment of
    // three dots is an ordinary name, unlike the "." and ".." refused below.
    EXPECT_EQ(NBTest::waitFor(client.bytes(account(), {"...", "x"}, {}, false, std::nullopt, "text/plain", true)), "");

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method + ' ' + requests[0].target, "PUT /api/v1/humans/alice/files/a%20b");
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain");
    EXPECT_EQ(requests[0].header("If-None-Match"), "*");
    EXPECT_EQ(requests[0].body, "data");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-thing");
    EXPECT_EQ(requests[1].header("If-None-Match"), std::nullopt);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[2].header("If-None-Match"), std::nullopt);
    for (const NBFixture::RecordedRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");

    // A segment may not be empty, a dot segment or contain a slash, since each would change which
    // path is addressed. The count stays at the 3 requests made above.
    for (const QStringList& path : {QStringList{"a/b"}, QStringList{".."}, QStringList{"."}, QStringList{"a", ""}})
        EXPECT_EQ(apiFailure(client.bytes(account(), path)), invalidAddress());
    EXPECT_EQ(server.requestCount(), 3);

    // No rate-limit handling on this road: a 429 is an ordinary error with the reason phrase.
    server.reply("GET", "/_matrix/limited", Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow"})"));
    EXPECT_EQ(apiFailure(client.bytes(account(), {"limited"}, {}, true)),
              httpFailure(429, QStringLiteral("请求过多")));
}

TEST_F(Media, Upload)
{
    // The replies are used up in order, one for each upload below.
    server.replies("POST", "/_matrix/media/v3/upload",
                   {Reply::json(200, R"({"content_uri":"mxc://hs1/abc"})"),
                    Reply::json(200, R"({"content_uri":"https://hs1/abc"})"), Reply::json(200, R"({"content_uri":5})"),
                    Reply::json(200, R"(["mxc://hs1/abc"])")});
    QList<int> progress;
    const QByteArray data(256 * 1024, 'x');
    EXPECT_EQ(NBTest::waitFor(client.upload(account(), "报告 1.pdf", data, "application/pdf",
                                [&progress](int percent) { progress.append(percent); })),
              QStringLiteral("mxc://hs1/abc"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100);
    // An address with another scheme and a content_uri that is a number both count as an invalid
    // response; a reply that is not an object fails earlier, as a DecodeError.
    EXPECT_EQ(apiFailure(client.upload(account(), "a", "x", "text/plain")), invalidResponse());
    EXPECT_EQ(apiFailure(client.upload(account(), "a", "x", "text/plain")), invalidResponse());
    EXPECT_TRUE(errorOf<DecodeError>(client.upload(account(), "a", "x", "text/plain")));

    const NBFixture::RecordedRequest first = server.requests().first();
    // The file name travels as percent-encoded UTF-8, with the space as %20 and not as a plus
    // sign.
    EXPECT_EQ(first.target, "/_matrix/media/v3/upload?filename=%E6%8A%A5%E5%91%8A%201.pdf");
    EXPECT_EQ(first.header("Content-Type"), "application/pdf");
    EXPECT_EQ(first.body, data);
}
