// Chat-image pictures against the fixture deployment: the request, the fallback to the whole file,
// the byte and pixel bounds, shared loads, and what the cache keeps across accounts.
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/Pictures.h"
#include "Nembra/ChatImage/ChatThumbnail.h"
#include "Nembra/ChatImage/ThumbnailService.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Nembra;
using NBFixture::RecordedRequest;
using NBFixture::Reply;
namespace Pictures = NBFixture::Pictures;

namespace {

// Runs the chat-image code against a local server whose replies each test scripts, and judges it
// by the resulting picture and the requests recorded. The earlier tests call ChatThumbnail
// directly for loading, decoding, packing and sizing; the last three go through ThumbnailService,
// which joins loads in progress and puts finished pictures into the workspace's messageImages
// cache. The fixture gives the workspace a signed-in session without contacting the server, so
// request counts start at zero. These two paths name the same media as the default address in
// attachment, and the three have to change together.
const QByteArray thumbnailPath = "/_matrix/client/v1/media/thumbnail/server1/abc";
const QByteArray downloadPath = "/_matrix/client/v1/media/download/server1/abc";

// The size is what the message states about the file, independent of the bytes the server sends. A
// size of 0 stands for a message that states none.
WorkFile attachment(qint64 size = 1000, QString uri = QStringLiteral("mxc://server1/abc"))
{
    return WorkFile{.source = WorkFile::Media{std::move(uri)}, .path = QStringLiteral("照片.png"), .size = size,
                    .imageMessage = true};
}

QByteArray png(QSize size)
{
    return Pictures::png(size, QColor(0x3C8DDE));
}

// A valid one-bit PNG of this size, all black: a few hundred kilobytes that decode to gigabytes.
QByteArray blackPNG(quint32 width, quint32 height)
{
    // Builds one PNG chunk: the big-endian length of the data alone, the type, the data, then a
    // checksum over type and data but not the length. A wrong checksum could get the picture
    // refused for a reason other than its dimensions.
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        const QByteArray body = type + data;
        QByteArray tail(4, '\0');
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), tail.data());
        return out + body + tail;
    };
    // Width fills bytes 0 to 3 and height bytes 4 to 7. Bytes 9 to 12 stay zero, which means
    // greyscale, the standard compression and filter methods, and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 1; // bit depth, greyscale
    // Each row: filter byte 0, then the packed pixels.
    const QByteArray raw = QByteArray(qsizetype(height) * (1 + (width + 7) / 8), '\0');
    // For 20,000 × 20,000 a row takes 2,500 bytes plus its filter byte, so the raw data is
    // 50,020,000 bytes. compressBound gives the worst-case size for the buffer, and compress2 then
    // overwrites the variable with the size really used.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 9);
    // Without this the unused rest of the buffer would go into the IDAT chunk and the file would
    // be far larger than its compressed pixels.
    packed.truncate(qsizetype(size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

class ChatThumbnailTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    // Runs after all members are built, so the workspace and login it joins are ready. Tests that
    // load directly and tests that go through the service thus act for the same account.
    ChatThumbnailTest() { WorkspaceProbe::setSignedSession(*workspace, login); }

    // Every call makes an account session with an id of its own, although token and user stay the
    // same. A second call therefore counts as another account, which the account-switch test
    // relies on.
    LoginSession session() const
    {
        const NBCore::ServerAddress address(server.origin());
        return LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token-1"), QStringLiteral("@bob:t")),
                            std::nullopt};
    }
    // Blocks until the load has finished, so a test can read the server's record straight
    // afterwards. A load that fails gives a null image.
    QImage load(const WorkFile& file) { return NBTest::waitFor(ChatThumbnail::load(file, login, nullptr)); }
    qsizetype requestsTo(const QByteArray& path) const
    {
        qsizetype count = 0;
        for (const RecordedRequest& request : server.requests())
            count += request.path == path;
        return count;
    }

    // The order of these members matters: they are initialised as declared, and the login takes
    // its address from the server, which must already exist.
    NBFixture::FixtureServer server;
    std::unique_ptr<Workspace> workspace = make(false);
    const LoginSession login = session();
};

} // namespace

TEST_F(ChatThumbnailTest, AsksTheAuthenticatedThumbnailWithItsExactAddress)
{
    // The wildcard is needed because this test uses another media server name than the one in
    // thumbnailPath.
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/*", Reply::text(200, png(QSize(600, 440)), "image/png"));
    const QImage image = load(attachment(1000, QStringLiteral("mxc://example.org:8448/abc")));
    EXPECT_EQ(image.size(), QSize(600, 440));
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().constFirst();
    EXPECT_EQ(request.method, "GET");
    // The colon before the port is escaped as %3A, so the server name stays a single path segment.
    // The box asked for is 600 × 440.
    EXPECT_EQ(request.target, "/_matrix/client/v1/media/thumbnail/example.org%3A8448/abc?height=440&method=scale&width=600");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_FALSE(request.header("Content-Type"));
}

TEST_F(ChatThumbnailTest, FallsBackToTheWholeFileOnlyAfterA404ForAStatedSizeWithinTheCap)
{
    struct Case {
        const char* name;
        int status;
        qint64 size;
        bool download;
    };
    // The cap is 4 × 1024 × 1024 = 4,194,304 bytes and is itself allowed. A stated size of 0 rules
    // the fallback out even after a 404, because nothing vouches for the file being small enough.
    const Case cases[] = {
        {"404, one byte", 404, 1, true},
        {"404, exactly the cap", 404, 4'194'304, true},
        {"404, no size stated", 404, 0, false},
        {"404, one byte past the cap", 404, 4'194'305, false},
        {"401", 401, 1000, false},
        {"403", 403, 1000, false},
        {"500", 500, 1000, false},
    };
    for (const Case& c : cases) {
        // Clears the record so that the count below belongs to this case alone.
        server.clearRequests();
        // Every case carries the same error body, so the status is the only part of the reply that
        // can decide about the fallback.
        server.reply("GET", thumbnailPath, Reply::json(c.status, R"({"errcode":"M_NOT_FOUND"})"));
        // The whole file is available in every case, so a missing picture means it was not asked
        // for, not that its download failed.
        server.reply("GET", downloadPath, Reply::text(200, png(QSize(40, 30)), "image/png"));
        const QImage image = load(attachment(c.size));
        EXPECT_EQ(requestsTo(downloadPath), c.download ? 1 : 0) << c.name;
        EXPECT_EQ(image.size(), c.download ? QSize(40, 30) : QSize(0, 0)) << c.name;
    }
}

TEST_F(ChatThumbnailTest, ABodyPastFourMebibytesGivesNoPictureWithOrWithoutItsLength)
{
    QByteArray exact = png(QSize(50, 40));
    // Pads the picture with zeros to exactly the limit. PNG data ends at its IEND chunk, so the
    // padding raises the byte count without spoiling the image.
    exact.append(QByteArray(ChatThumbnail::byteLimit - exact.size(), '\0'));
    struct Case {
        const char* name;
        Reply reply;
        bool shown;
    };
    Reply chunked = Reply::repeated(200, QByteArray(65536, 'x'), ChatThumbnail::byteLimit + 1);
    // A chunked reply announces no length, so its size is known only by counting the bytes as they
    // arrive.
    chunked.fault = Reply::Fault::Chunked;
    Reply exactChunked = Reply::text(200, exact, "image/png");
    exactChunked.fault = Reply::Fault::Chunked;
    const Case cases[] = {
        {"exactly the cap, with its length", Reply::text(200, exact, "image/png"), true},
        {"exactly the cap, chunked", exactChunked, true},
        {"one byte more, with its length", Reply::repeated(200, QByteArray(65536, 'x'), ChatThumbnail::byteLimit + 1), false},
        {"one byte more, chunked", chunked, false},
    };
    for (const Case& c : cases) {
        server.reply("GET", thumbnailPath, c.reply);
        EXPECT_EQ(!load(attachment()).isNull(), c.shown) << c.name;
    }
    // A refused body never falls back to the whole file.
    EXPECT_EQ(requestsTo(downloadPath), 0);
}

TEST_F(ChatThumbnailTest, DecodingKeepsItsBounds)
{
    // Encodes through Qt's own writer, for formats that the fixture's picture helpers are not used
    // for here.
    const auto encoded = [](const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(image);
        return bytes;
    };
    QImage square(10, 10, QImage::Format_RGB32);
    square.fill(Qt::red);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
    };
    // The longer side is brought down to 600 and the other follows: 1200 × 300 is halved to 600 ×
    // 150, and 300 × 1800 is divided by three to 100 × 600. The pixel bound counts the stored
    // picture: 8,000 × 5,001 is 40,008,000 pixels, just over 40 million. The size assertion below
    // picks the 20,000-square picture by its index 6, so a case inserted before it shifts that
    // index.
    const Case cases[] = {
        {"a small picture stays its size", png(QSize(80, 40)), QSize(80, 40)},
        {"a wide picture is 600 on its longer side", png(QSize(1200, 300)), QSize(600, 150)},
        {"a tall picture too", png(QSize(300, 1800)), QSize(100, 600)},
        {"an upright photo is turned", Pictures::rotatedJPEG(QSize(120, 60)), QSize(60, 120)},
        {"only the first frame of an animation", Pictures::gif(QSize(30, 20), {{Qt::red}, {Qt::blue}}), QSize(30, 20)},
        {"a BMP", encoded(square, "bmp"), QSize(10, 10)},
        {"20,000 × 20,000 in a small file", blackPNG(20'000, 20'000), QSize(0, 0)},
        {"just above 40 megapixels", blackPNG(8'000, 5'001), QSize(0, 0)},
        {"a one-bit picture within the bound", blackPNG(1'000, 500), QSize(600, 300)},
        {"truncated", png(QSize(200, 200)).left(120), QSize(0, 0)},
        {"not a picture", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), QSize(0, 0)},
        {"empty", QByteArray(), QSize(0, 0)},
    };
    // Small enough that only the pixel bound can refuse it.
    ASSERT_LT(cases[6].bytes.size(), 400'000);
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const QImage image = ChatThumbnail::decode(c.bytes);
        EXPECT_EQ(image.size(), c.size) << c.name;
        // Refused before any pixel is allocated, so it costs nothing to speak of.
        EXPECT_LT(timer.elapsed(), 2000) << c.name;
        if (!image.isNull()) {
            // Whatever the source format, a decoded picture has four bytes per pixel, the figure
            // the cache cost is later checked against.
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
        }
    }
}

TEST_F(ChatThumbnailTest, FilesThatAreNoChatAttachmentMakeNoRequest)
{
    // Both files carry the image flag and a picture's name, so only the kind of source can rule
    // them out.
    const WorkFile personal{.source = WorkFile::Personal{QStringLiteral("bob")}, .path = QStringLiteral("a.png"),
                            .size = 10, .imageMessage = true};
    const WorkFile team{.source = WorkFile::Team{QStringLiteral("t")}, .path = QStringLiteral("a.png"), .size = 10,
                        .imageMessage = true};
    // The two attachments fail on their address instead: one has a parent-directory step where the
    // media id belongs, the other is not an mxc address.
    for (const WorkFile& file : {personal, team, attachment(10, QStringLiteral("mxc://server1/../x")),
                                 attachment(10, QStringLiteral("https://server1/abc"))})
        EXPECT_TRUE(load(file).isNull());
    // A null image alone could also come from a failed request; the empty record shows that none
    // was sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChatThumbnailTest, APackedPictureComesBackWholeAndForeignBytesGiveNone)
{
    // All six pixels differ, so swapped rows or columns would show. They are opaque, which keeps
    // premultiplication from changing their colours.
    QImage picture(3, 2, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, qRgba(x * 80, y * 120, 40, 255));
    const QByteArray packed = ChatThumbnail::pack(picture);
    EXPECT_EQ(ChatThumbnail::unpack(packed), picture);
    // Covers nothing at all, bytes that were never packed, a packed picture one byte short and one
    // byte long, and one whose first eight bytes are overwritten while its length stays right.
    for (const QByteArray& foreign : {QByteArray(), QByteArray("png"), packed.left(packed.size() - 1), packed + 'x',
                                      QByteArray(8, '\xff') + packed.mid(8)})
        EXPECT_TRUE(ChatThumbnail::unpack(foreign).isNull()) << foreign.size();
}

TEST_F(ChatThumbnailTest, DisplaySizesFitTheBoxesAndNeverEnlarge)
{
    struct Case {
        QSize pixels;
        bool mine;
        QSizeF shown;
    };
    // Other people's pictures are fitted to 300 × 220, so 600 × 440 is halved. One's own are at
    // most 88 wide: 100 × 50 becomes 88 × 44, while 80 × 40 already fits and stays. A default
    // QSize is -1 by -1 in Qt, and it has to come back as the equally invalid QSizeF, not as zero.
    const Case cases[] = {
        {QSize(600, 440), false, QSizeF(300, 220)},
        {QSize(600, 440), true, QSizeF(88, 440 * 88.0 / 600)},
        {QSize(80, 40), false, QSizeF(80, 40)},
        {QSize(80, 40), true, QSizeF(80, 40)},
        {QSize(100, 50), false, QSizeF(100, 50)},
        {QSize(100, 50), true, QSizeF(88, 44)},
        {QSize(), false, QSizeF()},
    };
    for (const Case& c : cases) {
        const QSizeF shown = ChatThumbnail::displaySize(c.pixels, c.mine);
        EXPECT_NEAR(shown.width(), c.shown.width(), 1e-9) << c.pixels.width() << "×" << c.pixels.height();
        EXPECT_NEAR(shown.height(), c.shown.height(), 1e-9) << c.pixels.width() << "×" << c.pixels.height();
    }
    // 440 × 88 / 600 is 64.533…, written out here as a plain number so that it does not rest on
    // the formula used in the table.
    EXPECT_NEAR(ChatThumbnail::displaySize(QSize(600, 440), true).height(), 64.53, 0.005);
}

TEST_F(ChatThumbnailTest, TwoViewsShareOneLoadAndTheCacheServesTheNext)
{
    Reply slow = Reply::text(200, png(QSize(600, 440)), "image/png");
    // Keeps the first load open long enough for the second request to arrive while it is still
    // running.
    slow.delay = std::chrono::milliseconds(200);
    server.reply("GET", thumbnailPath, slow);
    ThumbnailService* service = ThumbnailService::of(workspace.get());
    // Repeated lookups for one workspace give the same service; this is what lets separate views
    // share a load.
    ASSERT_EQ(service, ThumbnailService::of(workspace.get()));
    QStringList finished;
    QObject::connect(service, &ThumbnailService::finished, [&](const QString& key) { finished.append(key); });
    const WorkFile file = attachment();
    EXPECT_EQ(service->request(file), ThumbnailService::State::Loading);
    EXPECT_EQ(service->request(file), ThumbnailService::State::Loading);
    ASSERT_TRUE(NBTest::waitUntil([&] { return !finished.isEmpty(); }));
    // Two requests end in a single signal. Its key is the account id in upper case without braces,
    // followed by the media address, so accounts never share an entry.
    EXPECT_EQ(finished, QStringList{login.account.id().toString(QUuid::WithoutBraces).toUpper() +
                                    QStringLiteral("mxc://server1/abc")});
    EXPECT_EQ(service->request(file), ThumbnailService::State::Shown);
    EXPECT_EQ(service->image(file).size(), QSize(600, 440));
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_TRUE(workspace->messageImages().object(finished.constFirst()));
    // An entry costs its decoded bytes, here 600 × 440 × 4 = 1,056,000, not the size of the PNG
    // that was received.
    EXPECT_EQ(workspace->messageImages().totalCost(), 600 * 440 * 4);
}

TEST_F(ChatThumbnailTest, FailuresAreNeverKeptSoTheNextAskTriesAgain)
{
    // The replies are served in order: the first request fails, the second gets a picture.
    server.replies("GET", thumbnailPath, {Reply::json(500, "{}"), Reply::text(200, png(QSize(20, 20)), "image/png")});
    ThumbnailService* service = ThumbnailService::of(workspace.get());
    int finished = 0;
    QObject::connect(service, &ThumbnailService::finished, [&] { ++finished; });
    const WorkFile file = attachment();
    ASSERT_EQ(service->request(file), ThumbnailService::State::Loading);
    // The signal is sent for a failed load as well, so a view waiting for it learns that the load
    // is over.
    ASSERT_TRUE(NBTest::waitUntil([&] { return finished == 1; }));
    EXPECT_TRUE(service->image(file).isNull());
    // Loading, and not a remembered failure, shows that a new request has started.
    ASSERT_EQ(service->request(file), ThumbnailService::State::Loading);
    ASSERT_TRUE(NBTest::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(service->image(file).size(), QSize(20, 20));
}

TEST_F(ChatThumbnailTest, AnAccountSwitchDuringTheLoadCachesNothingAndSignOutEmptiesTheCache)
{
    Reply slow = Reply::text(200, png(QSize(60, 40)), "image/png");
    // Leaves time to switch accounts before the picture arrives.
    slow.delay = std::chrono::milliseconds(300);
    server.reply("GET", thumbnailPath, slow);
    ThumbnailService* service = ThumbnailService::of(workspace.get());
    int changed = 0;
    QObject::connect(service, &ThumbnailService::accountChanged, [&] { ++changed; });
    const WorkFile file = attachment();
    const QString first = service->key(file);
    ASSERT_EQ(service->request(file), ThumbnailService::State::Loading);
    // Replaces the session while the load is still running. The service has to announce it within
    // this call, since the count is checked without waiting.
    WorkspaceProbe::setSignedSession(*workspace, session());
    EXPECT_EQ(changed, 1);
    EXPECT_NE(service->key(file), first);
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    // Requires a recorded request as well as an idle service, so the wait cannot pass for a load
    // that never reached the server.
    ASSERT_TRUE(NBTest::waitUntil([&] { return service->loading() == 0 && !server.requests().isEmpty(); }));
    // The reply for the first account has come and gone.
    QTest::qWait(500);
    EXPECT_EQ(workspace->messageImages().size(), 0);

    // The new account loads for itself; signing out empties the cache.
    ASSERT_EQ(service->request(file), ThumbnailService::State::Loading);
    // Polls with request itself: while the load runs it reports Loading, and once the picture is
    // cached it reports Shown.
    ASSERT_TRUE(NBTest::waitUntil([&] { return service->request(file) == ThumbnailService::State::Shown; }));
    EXPECT_EQ(workspace->messageImages().size(), 1);
    NBTest::waitFor(workspace->logout(false));
    EXPECT_EQ(workspace->messageImages().size(), 0);
    // Without an account there is nobody to load for, so the service declines instead of starting
    // a load.
    EXPECT_EQ(service->request(file), ThumbnailService::State::Unavailable);
}
