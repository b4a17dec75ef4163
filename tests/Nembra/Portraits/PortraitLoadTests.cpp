// Loading a picture from the fixture deployment: the order of the sources and what each one sends,
// and the picture cache over those loads under a clock that tests move.
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/Pictures.h"
#include "Nembra/Portraits/PortraitCache.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::RecordedRequest;
using NBFixture::Reply;
namespace Pictures = NBFixture::Pictures;

namespace {

// The paths that the key bob leads to: the media paths carry the server and id from its URI, and
// the stock picture is the one the hash gives for a human named "bob".
const QByteArray avatarPath = "/dashboard/api/nembra/avatars/human/bob/";
const QByteArray thumbnailPath = "/_matrix/client/v1/media/thumbnail/server1/abc";
const QByteArray downloadPath = "/_matrix/client/v1/media/download/server1/abc";
const QByteArray presetPath = "/dashboard/avatars/open-peeps-3.png";
const QByteArray profilePath = "/_matrix/client/v3/profile/@bob:t/avatar_url";

// googletest builds a new fixture object for each test, so every test starts with its own server,
// without replies or requests from another.
class PortraitLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    // Both addresses of the session are the fixture server's, so dashboard and Matrix requests end
    // up in one list and their order can be compared. Each call makes a new session object, which
    // matters to the cache tests below.
    LoginSession login(std::optional<QString> cookie = std::nullopt, QString user = QStringLiteral("@bob:t")) const
    {
        const NBCore::ServerAddress address(server.origin());
        return LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token-1"), user), cookie};
    }
    // The paths in the order of arrival and without their queries, which are read from a request's
    // target instead.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> list;
        for (const RecordedRequest& request : server.requests())
            list.append(request.path);
        return list;
    }
    // Runs the event loop until the load is finished, so the requests can be inspected right after
    // it returns.
    std::optional<PortraitImage> load(const Portrait& key, std::optional<QString> cookie = std::nullopt)
    {
        return NBTest::waitFor(key.load(login(cookie)));
    }

    NBFixture::FixtureServer server;
    const QByteArray png = Pictures::png(QSize(40, 40), Qt::red);
    // The final false says that this is not the signed-in user's own key, so the URI given here is
    // used and no profile is read.
    const Portrait bob{QStringLiteral("human"), QStringLiteral("bob"), QStringLiteral("mxc://server1/abc"), false};
};

} // namespace

TEST_F(PortraitLoadTest, TheDashboardUploadComesFirstByCookieOrByToken)
{
    server.reply("GET", avatarPath, Reply::text(200, png, "image/png"));
    EXPECT_TRUE(load(bob, QStringLiteral("nb_dash_sess=1")));
    EXPECT_TRUE(load(bob));
    // The first load had a cookie and the second had none: the token is sent just when the cookie
    // is missing, and a request does not carry both.
    const QList<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Cookie"), "nb_dash_sess=1");
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-1");
    EXPECT_FALSE(sent[1].header("Cookie"));
}

TEST_F(PortraitLoadTest, TheThumbnailFollowsThenTheFullMediaOnlyAfterA404ThenThePreset)
{
    const struct {
        const char* name;
        Reply thumbnail;
        std::optional<Reply> download;
        // The complete order of requests, so a source that is skipped or asked needlessly fails
        // the row even when a picture comes back.
        QList<QByteArray> sent;
        bool picture;
    } cases[] = {
        {"thumbnail", Reply::text(200, png, "image/png"), std::nullopt, {avatarPath, thumbnailPath}, true},
        {"404 then media", Reply::json(404, "{}"), Reply::text(200, png, "image/png"),
         {avatarPath, thumbnailPath, downloadPath}, true},
        {"404 then media over 4 MiB", Reply::json(404, "{}"), Reply::repeated(200, png, 4 * 1024 * 1024 + 1),
         {avatarPath, thumbnailPath, downloadPath, presetPath}, true},
        {"403", Reply::json(403, "{}"), std::nullopt, {avatarPath, thumbnailPath, presetPath}, true},
        {"500", Reply::json(500, "{}"), std::nullopt, {avatarPath, thumbnailPath, presetPath}, true},
        {"undecodable thumbnail", Reply::text(200, "not a picture"), std::nullopt,
         {avatarPath, thumbnailPath, presetPath}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // The upload answers 200 with bytes that do not decode, which shows that a bad picture
        // leads on to the next source just as a failed request would.
        server.reply("GET", avatarPath, Reply::text(200, "GIF89a", "image/gif"));
        server.reply("GET", thumbnailPath, c.thumbnail);
        // Rows without a download reply do not expect this request at all; if it were sent, its
        // path would appear in the list and fail the comparison.
        server.reply("GET", downloadPath, c.download.value_or(Reply::json(500, "{}")));
        server.reply("GET", presetPath, Reply::text(200, png, "image/png"));
        EXPECT_EQ(load(bob).has_value(), c.picture);
        EXPECT_EQ(paths(), c.sent);
    }
    // These are the requests of the last row, as the list is emptied at the start of each. They
    // are the upload, the thumbnail and the stock picture, in that order.
    const QList<RecordedRequest> sent = server.requests();
    EXPECT_TRUE(sent[1].target.endsWith("?height=96&method=crop&width=96"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-1");
    // The stock picture is fetched without credentials, unlike the sources before it.
    EXPECT_FALSE(sent[2].header("Authorization"));
    EXPECT_FALSE(sent[2].header("Cookie"));
}

TEST_F(PortraitLoadTest, ATimedOutThumbnailGoesStraightToThePreset)
{
    Reply slow = Reply::text(200, png, "image/png");
    // A held reply waits for releaseHeld(), which this test does not call, so the load's own
    // timeout has to end the request.
    slow.held = true;
    server.reply("GET", thumbnailPath, slow);
    server.reply("GET", presetPath, Reply::text(200, png, "image/png"));
    // The dashboard's session waits 15 s of silence at most.
    EXPECT_TRUE(load(bob));
    // The full media is missing from the list: a timeout is not a 404, so it is not worth a second
    // request to the same media.
    EXPECT_EQ(paths(), (QList<QByteArray>{avatarPath, thumbnailPath, presetPath}));
}

TEST_F(PortraitLoadTest, TheOwnKeyReadsTheProfileAndIgnoresItsOwnURI)
{
    // The URI here differs from the one in the profile, so the requests reveal which of them was
    // used.
    const Portrait own{QStringLiteral("human"), QStringLiteral("bob"), QStringLiteral("mxc://server1/abc"), true};
    server.reply("GET", profilePath, Reply::json(200, R"({"avatar_url":"mxc://server1/other"})"));
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/server1/other", Reply::text(200, png, "image/png"));
    EXPECT_TRUE(load(own));
    EXPECT_EQ(paths(), (QList<QByteArray>{avatarPath, profilePath, "/_matrix/client/v1/media/thumbnail/server1/other"}));

    // When the profile has no picture, the load does not return to the URI in the key; it goes on
    // to the stock picture, which has no reply here, and ends empty.
    server.clearRequests();
    server.reply("GET", profilePath, Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"));
    EXPECT_FALSE(load(own));
    EXPECT_EQ(paths(), (QList<QByteArray>{avatarPath, profilePath, presetPath}));
}

TEST_F(PortraitLoadTest, ARoomKeyWithoutAUsableURISendsNothing)
{
    // No URI, a media id with a further slash, and a scheme in capitals. With an empty kind there
    // is neither an upload nor a stock picture to ask for, so nothing remains to be sent.
    for (const std::optional<QString>& uri : {std::optional<QString>(), std::optional(QStringLiteral("mxc://server1/a/b")),
                                              std::optional(QStringLiteral("MXC://server1/abc"))}) {
        EXPECT_FALSE(load(Portrait{QString(), QStringLiteral("!room:t"), uri, false}));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

namespace {

// Adds a cache on a clock that moves when a test advances it, so a minute passes without waiting.
// The cache and the test share the clock object.
class PortraitCacheTest : public PortraitLoadTest {
protected:
    PortraitCacheTest() { cache.setClock(clock); }

    // Starts a request and runs the event loop until it is answered.
    std::optional<PortraitImage> ask(const Portrait& key, const LoginSession& session)
    {
        return NBTest::waitFor(cache.image(key, session));
    }
    // A load for a human or an agent asks for the upload first, so this number tells how many
    // loads the cache started.
    qsizetype avatarRequests() const
    {
        return server.requestCount("/dashboard/api/nembra/avatars/");
    }

    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
    PortraitCache cache;
};

} // namespace

TEST_F(PortraitCacheTest, ConcurrentRequestsShareOneLoadAndResultsLastAMinute)
{
    server.reply("GET", avatarPath, Reply::text(200, png, "image/png"));
    const LoginSession session = login();
    std::optional<PortraitImage> first;
    std::optional<PortraitImage> second;
    std::optional<PortraitImage> third;
    // QCoro tasks start when they are created, so all three requests are under way before the
    // first is awaited. Awaiting each one as it is created would let the first finish, and nothing
    // would be shared.
    auto all = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<PortraitImage>> a = cache.image(bob, session);
        QCoro::Task<std::optional<PortraitImage>> b = cache.image(bob, session);
        QCoro::Task<std::optional<PortraitImage>> c = cache.image(bob, session);
        first = co_await std::move(a);
        second = co_await std::move(b);
        third = co_await std::move(c);
    };
    NBTest::waitFor(all());
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->frames.size(), 1);
    EXPECT_EQ(second->frames.size(), 1);
    EXPECT_EQ(third->frames.size(), 1);
    // The start belongs to the stored result, so an equal one shows that both answers come from
    // the same load.
    EXPECT_EQ(second->start, first->start);
    EXPECT_EQ(avatarRequests(), 1);

    clock->advance(59000);
    // Asking at 59 s does not renew the minute: one second later, at exactly 60 s from the load,
    // the picture is fetched again.
    for (int i = 0; i < 2; ++i) {
        const std::optional<PortraitImage> kept = ask(bob, session);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->frames.size(), 1);
    }
    EXPECT_EQ(avatarRequests(), 1);
    clock->advance(1000);
    EXPECT_TRUE(ask(bob, session));
    EXPECT_EQ(avatarRequests(), 2);
}

// Faces ask again on their own rounds and new faces come with scrolling: a reload of the same
// animation keeps its start, so that every face of one member shows the same frame at once.
TEST_F(PortraitCacheTest, AReloadedAnimationKeepsItsStartUntilThePictureChanges)
{
    const QByteArray colours = Pictures::gif(QSize(16, 16), {{Qt::green, 50}, {Qt::red, 50}, {Qt::blue, 50}});
    server.reply("GET", avatarPath, Reply::text(200, colours, "image/gif"));
    const LoginSession session = login();
    const std::optional<PortraitImage> first = ask(bob, session);
    ASSERT_TRUE(first && first->animated());
    const QDateTime start = first->start;

    // Past the minute, so the next request really loads again; the count of 2 below confirms it
    // before the starts are compared.
    clock->advance(61000);
    const std::optional<PortraitImage> reloaded = ask(bob, session);
    ASSERT_EQ(avatarRequests(), 2);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->start, start);
    // Three frames of 0.5 s make a round of 1.5 s, so an endless animation is 40 rounds and 1 s in
    // after 61 s, at frame 2. Had the reload begun anew, a face using it would be back at frame 0
    // while older faces showed frame 2.
    const double elapsed = double(start.msecsTo(clock->now())) / 1000.0;
    EXPECT_EQ(reloaded->index(elapsed), first->index(elapsed));

    // Other frames under the same key: the old start no longer applies, and the new animation
    // begins at the time of its load.
    server.reply("GET", avatarPath, Reply::text(200, Pictures::gif(QSize(16, 16), {{Qt::green, 50}, {Qt::white, 50}}), "image/gif"));
    clock->advance(61000);
    const std::optional<PortraitImage> changed = ask(bob, session);
    ASSERT_EQ(avatarRequests(), 3);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->frames.size(), 2);
    EXPECT_EQ(changed->start, clock->now());
}

TEST_F(PortraitCacheTest, AnAbsenceIsRememberedForAMinute)
{
    const Portrait nobody{QString(), QStringLiteral("nobody")};
    server.reply("GET", "/dashboard/api/nembra/avatars/*", Reply::json(404, "{}"));
    const Portrait agent{QStringLiteral("agent"), QStringLiteral("ghost")};
    server.reply("GET", "/dashboard/avatars/*", Reply::json(404, "{}"));
    const LoginSession session = login();
    // Without a remembered absence, three rounds would send six requests for the agent instead of
    // two.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(ask(agent, session));
        EXPECT_FALSE(ask(nobody, session));
    }
    // The agent's upload and stock picture; the room key sends nothing.
    EXPECT_EQ(server.requestCount(), 2);
    // An absence is an entry like a picture, so holds() is true although the answer was empty.
    EXPECT_TRUE(cache.holds(agent));
    // Exactly a minute later the absence has run out, and both of the agent's sources are asked
    // again: 2 + 2 = 4.
    clock->advance(60000);
    EXPECT_FALSE(ask(agent, session));
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(PortraitCacheTest, ThePicturesAndTheirFramesStayBounded)
{
    // Makes a result of the given number of frames without decoding anything. The ends are all
    // alike, which is enough here, since just their number has to fit the frames.
    const auto picture = [](int frames) {
        PortraitImage image;
        image.frames = QList<QImage>(frames, QImage(96, 96, QImage::Format_ARGB32_Premultiplied));
        image.ends = frames > 1 ? QList<double>(frames, 0.1) : QList<double>();
        return image;
    };
    // Frames per name, with 1 for names not listed. The loader below refers to this table, so
    // entries added after the cache is built still count.
    QHash<QString, int> frames;
    // This loader replaces the one that uses the network. It takes its parameters by value, so
    // they live in the coroutine for as long as it runs.
    PortraitCache bounded([&](Portrait key, LoginSession, std::shared_ptr<NBCore::Cancellation>) -> QCoro::Task<std::optional<PortraitImage>> {
        co_return picture(frames.value(key.name, 1));
    });
    bounded.setClock(clock);
    const LoginSession session = login();
    const auto key = [](int i) { return Portrait{QStringLiteral("agent"), QString::number(i)}; };
    // The 10 ms steps give the entries different ages, so that the earliest is well defined.
    // Together they make 2.56 s, far from the minute, so an entry that disappears was evicted and
    // did not expire.
    for (int i = 0; i < 256; ++i) {
        NBTest::waitFor(bounded.image(key(i), session));
        clock->advance(10);
    }
    EXPECT_EQ(bounded.pictureCount(), 256);
    // The 257th picture pushes out the first one alone: the count stays at 256 and key 1 is still
    // there.
    NBTest::waitFor(bounded.image(key(256), session));
    EXPECT_EQ(bounded.pictureCount(), 256);
    EXPECT_FALSE(bounded.holds(key(0)));
    EXPECT_TRUE(bounded.holds(key(1)));

    // Three animations of 120 frames and 150 stills make 510 frames; a fourth animation of 120 evicts
    // the earliest until at most 512 remain.
    bounded.clear();
    for (int i = 0; i < 4; ++i)
        frames.insert(QStringLiteral("a%1").arg(i), 120);
    for (int i = 0; i < 3; ++i) {
        NBTest::waitFor(bounded.image(Portrait{QStringLiteral("agent"), QStringLiteral("a%1").arg(i)}, session));
        clock->advance(10);
    }
    for (int i = 0; i < 150; ++i) {
        NBTest::waitFor(bounded.image(key(i), session));
        clock->advance(10);
    }
    EXPECT_EQ(bounded.frameCount(), 510);
    // 510 + 120 = 630 frames is too many, and dropping a0 brings them back to 510. With 154
    // pictures the limit of 256 plays no part.
    NBTest::waitFor(bounded.image(Portrait{QStringLiteral("agent"), QStringLiteral("a3")}, session));
    EXPECT_LE(bounded.frameCount(), 512);
    EXPECT_FALSE(bounded.holds(Portrait{QStringLiteral("agent"), QStringLiteral("a0")}));
    EXPECT_TRUE(bounded.holds(Portrait{QStringLiteral("agent"), QStringLiteral("a3")}));
}

TEST_F(PortraitCacheTest, AnotherAccountEmptiesTheCacheAndALoadOutlivingClearStoresNothing)
{
    server.reply("GET", avatarPath, Reply::text(200, png, "image/png"));
    EXPECT_TRUE(ask(bob, login()));
    EXPECT_TRUE(cache.holds(bob));
    // The same user signed in again is another account.
    const LoginSession other = login();
    // A room key without a URI sends nothing, so asking for it changes the account without adding
    // a request.
    const Portrait room{QString(), QStringLiteral("!room:t")};
    EXPECT_FALSE(ask(room, other));
    EXPECT_FALSE(cache.holds(bob));
    EXPECT_TRUE(cache.holds(room));

    Reply held = Reply::text(200, png, "image/png");
    held.held = true;
    server.reply("GET", avatarPath, held);
    // Starts out filled, so the empty optional expected at the end must have come from the cache.
    std::optional<PortraitImage> answer = PortraitImage{};
    bool answered = false;
    // A named lambda: the coroutine reads its captures from the closure, which must outlive it.
    const auto asking = [&]() -> QCoro::Task<> {
        answer = co_await cache.image(bob, other);
        answered = true;
    };
    // Counted before the request goes out: the server may record it before the wait is asked.
    const qsizetype before = server.requestCount();
    auto running = asking();
    ASSERT_TRUE(server.waitForRequests(before + 1, std::chrono::seconds(20)));
    // The order matters: if the reply were released first, the load could finish and be stored
    // before clear(), and the test would no longer cover a load that outlives it.
    cache.clear();
    server.releaseHeld();
    // Handles events in slices of at most 50 ms and looks at the flag in between, until the
    // coroutine has its answer.
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(answer);
    // Even after the held reply has been released, the load that began before clear() leaves no
    // entry.
    EXPECT_EQ(cache.pictureCount(), 0);
}

TEST_F(PortraitCacheTest, ClearEndsTheRequestsOfTheLoadsInFlight)
{
    Reply held = Reply::text(200, png, "image/png");
    held.held = true;
    server.reply("GET", avatarPath, held);
    // The later sources are ready to answer with a picture, so a load that carried on after
    // clear() would be seen in both the answer and the list of paths.
    server.reply("GET", "/_matrix/client/v1/media/*", Reply::text(200, png, "image/png"));
    server.reply("GET", presetPath, Reply::text(200, png, "image/png"));
    std::optional<PortraitImage> answer = PortraitImage{};
    bool answered = false;
    const auto asking = [&]() -> QCoro::Task<> {
        answer = co_await cache.image(bob, login());
        answered = true;
    };
    auto running = asking();
    // Waits until the server is holding the request, so that clear() meets a load whose request is
    // really open.
    ASSERT_TRUE(NBTest::waitUntil([&] { return server.waiting(avatarPath) == 1; }));
    // Signing out clears the cache: the old account's request is closed, and no other source is tried.
    cache.clear();
    // Two effects are awaited: the caller gets its answer, and the server sees the request gone
    // while its reply is still held.
    EXPECT_TRUE(NBTest::waitUntil([&] { return answered && server.waiting(avatarPath) == 0; }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(paths(), QList<QByteArray>{avatarPath});
    // Comes after the checks, because releasing the reply sooner could end the request in the
    // ordinary way and hide a missing cancellation.
    server.releaseHeld();
}
