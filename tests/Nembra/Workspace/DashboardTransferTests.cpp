/*
 * Runs dashboard reads, downloads, avatar fetches and attachment uploads against a local fixture
 * server, and checks both what comes back and what was sent. The server tests register their
 * replies first, then block until the coroutine ends, and some read the recorded requests
 * afterwards. A refusal arrives as a thrown error, which a small helper turns into its status
 * number where only that matters. The attachment record tests work on values alone and need no
 * server.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Dashboard/Attachment.h"

#include <QFile>
#include <QFileInfo>

using namespace Nembra;
using NBFixture::Reply;

namespace {

class DashboardTransferTest : public ::testing::Test {
protected:
    // GoogleTest runs this before it builds the first fixture object, so the Qt application exists
    // before the server member does.
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    NBCore::HTTPRequest request(const QByteArray& path) const
    {
        NBCore::HTTPRequest prepared;
        // The path is appended to the origin as it stands, so it has to begin with a slash and be
        // encoded already.
        prepared.url = server.origin().toUtf8() + path;
        return prepared;
    }
    NBCore::AccountSession account() const
    {
        const NBCore::ServerAddress address(server.origin());
        return NBCore::AccountSession(address, address, QStringLiteral("token-1"), QStringLiteral("@alice:t"));
    }

    // GoogleTest builds a new fixture object for each test, so replies and recorded requests never
    // carry over from one to the next.
    NBFixture::FixtureServer server;
};

// Gives 0 when the task ends without an error, so a call that wrongly succeeds shows up as 0
// against the expected status. Errors of other types pass through and fail the test. The task is
// used up by the wait.
template <typename T>
int statusOf(QCoro::Task<T>&& task)
{
    try {
        NBTest::waitFor(std::move(task));
    } catch (const NBCore::APIError& error) {
        return error.status();
    }
    return 0;
}

TEST_F(DashboardTransferTest, ARedirectIsNeverFollowed)
{
    server.reply("GET", "/moved", Reply::text(302, "").withHeader("Location", "/target"));
    // The target has a good reply on purpose: following the redirect would succeed and turn the
    // expected 302 into 0.
    server.reply("GET", "/target", Reply::text(200, "secret"));
    EXPECT_EQ(statusOf(Dashboard::fetch(server.origin().toUtf8() + "/moved")), 302);
    EXPECT_EQ(statusOf(Dashboard::preview(request("/moved"), 100)), 302);
    EXPECT_EQ(statusOf(Dashboard::download(request("/moved"))), 302);
    // The status alone would not show a request made to the target on the side, so the recorded
    // paths are checked too.
    for (const NBFixture::RecordedRequest& recorded : server.requests())
        EXPECT_EQ(recorded.path, "/moved");
}

TEST_F(DashboardTransferTest, APreviewTakesExactlyItsLimitWithAndWithoutAnnouncedLength)
{
    const QByteArray body(64 * 1024, 'x');
    server.reply("GET", "/sized", Reply::text(200, body));
    Reply streamed = Reply::text(200, body);
    // A chunked reply announces no length, so the limit has to be applied to the bytes as they
    // arrive, not to a header.
    streamed.fault = Reply::Fault::Chunked;
    server.reply("GET", "/streamed", streamed);
    for (const QByteArray& path : {QByteArray("/sized"), QByteArray("/streamed")}) {
        SCOPED_TRACE(path.toStdString());
        // The limit is inclusive: 65536 bytes pass with a limit of 65536 and are refused with
        // 65535, by the same error for both kinds of reply.
        EXPECT_EQ(NBTest::waitFor(Dashboard::preview(request(path), body.size())), body);
        EXPECT_THROW(NBTest::waitFor(Dashboard::preview(request(path), body.size() - 1)), Dashboard::ReadTooLarge);
    }
}

TEST_F(DashboardTransferTest, ADownloadLandsInATemporaryFileAndAFailureLeavesNothing)
{
    server.reply("GET", "/file", Reply::text(200, "contents"));
    const QDir previews(NBCore::FileDownload::previewDirectory());
    std::shared_ptr<NBCore::FileDownload> downloaded = NBTest::waitFor(Dashboard::download(request("/file")));
    const QString folder = QFileInfo(downloaded->path()).absolutePath();
    // The file gets a folder of its own directly below the preview directory, which is what allows
    // the whole folder to be removed later.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), previews.absolutePath());
    // In Qt's permission flags 0x0077 covers read, write and execute for the group and for others,
    // so the folder must be open to its owner alone.
    EXPECT_EQ(int(QFile(folder).permissions() & QFileDevice::Permissions(0x0077)), 0);
    QFile file(downloaded->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "contents");
    // The folder lives as long as the download object, and dropping this reference has to delete
    // it. Code that still needs the path must keep the object.
    downloaded.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Listed after the first folder has gone, so the comparison at the end shows only what the
    // failed download left behind.
    const QStringList before = previews.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    server.reply("GET", "/missing", Reply::text(404, "not here"));
    EXPECT_EQ(statusOf(Dashboard::download(request("/missing"))), 404);
    EXPECT_EQ(previews.entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

TEST_F(DashboardTransferTest, AnAvatarGoesByCookieOrByTokenAndRefusesBadNames)
{
    server.reply("GET", "/dashboard/api/nembra/avatars/human/alice/", Reply::text(200, "png"));
    EXPECT_EQ(NBTest::waitFor(Dashboard::avatar(Portrait{QStringLiteral("human"), QStringLiteral("alice"), std::nullopt, false}, account(),
                                                QStringLiteral("nb_dash_sess=1"))),
              "png");
    // Without a cookie the same portrait is fetched with the account's token. The checks below
    // hold that a request carries one of the two headers and never both.
    NBTest::waitFor(Dashboard::avatar(Portrait{QStringLiteral("human"), QStringLiteral("alice"), std::nullopt, false}, account(), std::nullopt));
    const QList<NBFixture::RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Cookie"), "nb_dash_sess=1");
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-1");
    EXPECT_FALSE(sent[1].header("Cookie"));
    // A name of ".." would climb out of the avatar path as a segment, and an empty kind would
    // leave a segment blank.
    EXPECT_THROW(NBTest::waitFor(Dashboard::avatar(Portrait{QStringLiteral("human"), QStringLiteral(".."), std::nullopt, false}, account(), std::nullopt)),
                 NBCore::APIError);
    EXPECT_THROW(NBTest::waitFor(Dashboard::avatar(Portrait{QString(), QStringLiteral("a"), std::nullopt, false}, account(), std::nullopt)),
                 NBCore::APIError);
    // Still the two requests from above, so both bad names were refused before anything was sent.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(AttachmentRecord, TypeDetailAndContent)
{
    struct Case {
        const char* name;
        const char* type;
        const char* msgtype;
        const char* detail;
    };
    const QByteArray bytes(1500, 'a');
    // The suffix is matched whatever its case, as photo.PNG shows. An unknown suffix falls back to
    // the general type but still labels the detail, and a name without a suffix shows the type
    // itself. Sizes use decimal units: 1500 bytes read 1.5 kB.
    for (const Case& c : {Case{"report.pdf", "application/pdf", "m.file", "PDF · 1.5 kB"},
                          Case{"photo.PNG", "image/png", "m.image", "PNG · 1.5 kB"},
                          Case{"drawing.svg", "image/svg+xml", "m.image", "SVG · 1.5 kB"},
                          Case{"notes.zzqx", "application/octet-stream", "m.file", "ZZQX · 1.5 kB"},
                          Case{"README", "application/octet-stream", "m.file", "application/octet-stream · 1.5 kB"}}) {
        SCOPED_TRACE(c.name);
        const Attachment attachment{QString::fromLatin1(c.name), bytes, std::nullopt};
        EXPECT_EQ(attachment.type(), QString::fromLatin1(c.type));
        EXPECT_EQ(attachment.detail(), QString::fromUtf8(c.detail));
        // With an empty caption the file name serves as the body.
        const NBCore::JSONObject content = attachment.content(QStringLiteral("mxc://t/m"), QString());
        EXPECT_EQ(content.string(u"msgtype"), QString::fromLatin1(c.msgtype));
        EXPECT_EQ(content.string(u"body"), QString::fromLatin1(c.name));
        EXPECT_EQ(content.object(u"info")->number(u"size"), 1500);
    }
    const Attachment named{QStringLiteral("a.txt"), "x", std::nullopt};
    const NBCore::JSONObject captioned = named.content(QStringLiteral("mxc://t/m"), QStringLiteral("看这个"));
    // A caption takes the place of the name in the body, and the name moves to its own key so that
    // it is not lost.
    EXPECT_EQ(captioned.string(u"body"), QStringLiteral("看这个"));
    EXPECT_EQ(captioned.string(u"filename"), QStringLiteral("a.txt"));
    // Pins the number of keys, so an added or dropped field fails here even if no other line reads
    // it.
    EXPECT_EQ(captioned.size(), 5);
}

TEST(AttachmentRecord, ImageBytesAreNamedByTheirType)
{
    // Sixteen leading bytes are enough, so the type is recognised from the content without a
    // complete picture, and it supplies the suffix of the name.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    EXPECT_EQ(Attachment::image(png).name, QStringLiteral("图片.png"));
    EXPECT_THROW(Attachment::image("just text"), NBCore::APIError);
}

TEST_F(DashboardTransferTest, AnUploadReportsProgressToTheTotalAndTheServersRefusal)
{
    QByteArray sentType;
    server.route("POST", "/_matrix/media/v3/upload", [&](const NBFixture::RecordedRequest& recorded) {
        sentType = recorded.header("Content-Type").value_or(QByteArray());
        return Reply::json(200, R"({"content_uri":"mxc://t/abc"})");
    });
    const Attachment attachment{QStringLiteral("a b+c.pdf"), QByteArray(300 * 1024, 'z'), std::nullopt};
    // Shared with the running upload, which updates it while the test keeps its own hold on it to
    // read the result.
    auto progress = std::make_shared<UploadProgress>();
    EXPECT_EQ(NBTest::waitFor(upload(attachment, account(), progress)), QStringLiteral("mxc://t/abc"));
    EXPECT_EQ(progress->total, 300 * 1024);
    EXPECT_EQ(progress->completed, progress->total);
    EXPECT_EQ(sentType, "application/pdf");
    // The space becomes %20 and the plus %2B. A bare plus in a query is often read back as a
    // space, which would change the file name.
    EXPECT_EQ(server.requests().last().target, "/_matrix/media/v3/upload?filename=a%20b%2Bc.pdf");

    // A success status is not enough: the address has one path segment too many after the server
    // name, and the upload must refuse it.
    server.reply("POST", "/_matrix/media/v3/upload", Reply::json(200, R"({"content_uri":"mxc://t/a/b"})"));
    EXPECT_THROW(NBTest::waitFor(upload(attachment, account())), NBCore::APIError);
    server.reply("POST", "/_matrix/media/v3/upload", Reply::json(413, R"({"errcode":"M_TOO_LARGE"})"));
    try {
        NBTest::waitFor(upload(attachment, account()));
        ADD_FAILURE() << "no refusal";
    } catch (const NBCore::APIError& error) {
        // The server's error code has to reach the user as a readable sentence.
        EXPECT_EQ(error.errorDescription(), QStringLiteral("文件超过服务器允许的大小，请选择较小的文件。"));
    }
}

} // namespace
