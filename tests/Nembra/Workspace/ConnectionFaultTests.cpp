// Faults of the machine and of the deployment in the middle of a run: the disk filling up under the cache,
// and the deployment going away for half a minute.
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/CachedHistory.h"
#include "Nembra/Workspace/MessageCache.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace Nembra;
using NBTest::waitUntil;
using std::chrono::milliseconds;

namespace {

// A tmpfs of its own, so that a test can fill the disk to the last byte. Mounting needs root; elsewhere
// `mounted` is false.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted = ::mount("tmpfs", QFile::encodeName(folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.c_str())
            == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
    }
    QString path() const { return folder.path(); }

    // Writes a filler file until the disk refuses a single byte more.
    void fill() const
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(1024, 'f');
        qsizetype size = block.size();
        while (size > 0) {
            if (::write(fd, block.constData(), size_t(size)) < 0) {
                ASSERT_EQ(errno, ENOSPC);
                size /= 2;
            }
        }
        ::close(fd);
    }
    void freeUp() const { ASSERT_TRUE(QFile::remove(filler())); }
    QString filler() const { return folder.path() + QStringLiteral("/filler"); }

    bool mounted = false;

private:
    QTemporaryDir folder;
};

QByteArray message(const char* room, int n, int bodyBytes = 200)
{
    return QByteArray(R"({"event_id":"$)") + room + QByteArray::number(n)
        + R"(","type":"m.room.message","sender":"@bob:t","origin_server_ts":)" + QByteArray::number(n)
        + R"(,"content":{"msgtype":"m.text","body":")" + QByteArray(bodyBytes, 'x') + R"("}})";
}

// A reply with the messages `from` to `to` in each of the rooms.
QByteArray reply(int batch, const QList<const char*>& rooms, int from, int to)
{
    QByteArray joined;
    for (const char* room : rooms) {
        QByteArray events;
        for (int n = from; n <= to; ++n)
            events += (n > from ? "," : "") + message(room, n);
        joined += (joined.isEmpty() ? "" : ",") + QByteArray(R"("!)") + room + R"(:t":{"timeline":{"events":[)" + events + "]}}";
    }
    return R"({"next_batch":"s)" + QByteArray::number(batch) + R"(","rooms":{"join":{)" + joined + "}}}";
}

QStringList eventIDs(const Workspace& workspace, const QString& room)
{
    QStringList ids;
    const NBCore::ChatRoom held = workspace.matrix().rooms.value(room);
    for (const NBCore::MatrixEvent& event : held.events())
        ids.append(event.event_id().value_or(QString()));
    return ids;
}

// Every entry below the folder, the folder's own path left out.
QStringList entriesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        found.append(entries.next().mid(folder.size() + 1));
    found.sort();
    return found;
}

class DiskFullTest : public ::testing::Test, protected NBTest::SyncFixture {};

TEST_F(DiskFullTest, AFullDiskLeavesNoSnapshotItCannotRewriteNoTemporaryFileAndTheConnectionApplyingReplies)
{
    SmallDisk disk(1024 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    qputenv("XDG_CACHE_HOME", disk.path().toUtf8());
    auto workspace = signedIn(account());
    // The connection ends before the workspace goes, on every way out of the test.
    const auto stopped = qScopeGuard([&] { stop(); });
    QStringList errors;
    for (auto changed : {&Workspace::errorChanged, &Workspace::syncErrorChanged}) {
        QObject::connect(workspace.get(), changed, [&] {
            for (const std::optional<QString>& text : {workspace->error(), workspace->syncError()}) {
                if (text)
                    errors.append(*text);
            }
        });
    }
    const QList<const char*> rooms{"a", "b"};
    const QString roomA = QStringLiteral("!a:t");
    const QString roomB = QStringLiteral("!b:t");
    const auto fileOf = [&](const QString& room) { return workspace->messageCache().file(room, workspace->session()->id()); };
    const auto snapshots = [&] {
        workspace->messageCache().waitForDone();
        return NBTest::waitFor(workspace->messageCache().read(workspace->session()->id(), {roomA, roomB}));
    };
    sync.push(reply(1, rooms, 1, 20));
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(fileOf(roomA)) && QFileInfo::exists(fileOf(roomB)); }));
    const QHash<QString, CachedHistory> before = snapshots();
    ASSERT_EQ(before.value(roomA).events.size(), 20);
    ASSERT_EQ(before.value(roomB).events.size(), 20);
    const QStringList files = entriesBelow(disk.path());

    disk.fill();
    for (int batch = 2; batch <= 5; ++batch)
        sync.push(reply(batch, rooms, 20 + batch, 20 + batch));
    // Room b's message 1 is redacted meanwhile, which its earlier snapshot holds in full.
    sync.push(R"({"next_batch":"s6","rooms":{"join":{"!a:t":{"timeline":{"events":[)" + message("a", 26)
              + R"(]}},"!b:t":{"timeline":{"events":[)" + message("b", 26)
              + R"(,{"event_id":"$redaction","type":"m.room.redaction","sender":"@bob:t","redacts":"$b1",)"
                R"("origin_server_ts":27,"content":{}}]}}}}})");
    const qsizetype asked = sync.requests().size();
    sync.release();
    ASSERT_TRUE(waitUntil([&] { return eventIDs(*workspace, roomB).contains(QStringLiteral("$b26")); }))
        << "replies keep being applied";
    // The writes their replies scheduled have run and failed, and none is scheduled again.
    ASSERT_TRUE(waitUntil([&] { return workspace->cacheWrites().isEmpty(); }));
    QTest::qWait(1500);
    EXPECT_TRUE(workspace->cacheWrites().isEmpty()) << "a failed write is not retried on its own";
    // A snapshot that cannot be rewritten goes, with what it may keep of redacted messages; the room whose
    // write ran after another's removal freed room may hold a new one, of the state the replies left.
    const QHash<QString, CachedHistory> kept = snapshots();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(it->events.contains(it.key() == roomA ? QStringLiteral("$a26") : QStringLiteral("$b26")))
            << "only a snapshot of the latest state stays";
        if (it.key() == roomB && it->events.contains(QStringLiteral("$b1"))) {
            EXPECT_TRUE(it->events.value(QStringLiteral("$b1")).content().isEmpty()) << "the redacted message stays redacted";
        }
    }
    QStringList left = files;
    for (const QString& room : {roomA, roomB}) {
        if (!kept.contains(room))
            left.removeOne(fileOf(room).mid(disk.path().size() + 1));
    }
    left.append(QStringLiteral("filler"));
    left.sort();
    EXPECT_EQ(entriesBelow(disk.path()), left) << "no temporary file left";
    EXPECT_EQ(sync.requests().size(), asked + 6) << "the released poll, five replies and the one held now: no retries";
    EXPECT_LE(errors.size(), 1) << errors.join(u'\n').toStdString();

    disk.freeUp();
    sync.push(reply(7, rooms, 28, 28));
    sync.release();
    ASSERT_TRUE(waitUntil([&] {
        const QHash<QString, CachedHistory> after = snapshots();
        return after.value(roomA).events.contains(QStringLiteral("$a28"))
            && after.value(roomB).events.contains(QStringLiteral("$b28"));
    }, std::chrono::seconds(5))) << "the next writes go through once there is space again";
    const QHash<QString, CachedHistory> after = snapshots();
    EXPECT_EQ(after.value(roomA).events.size(), 26);
    const QHash<QString, NBCore::MatrixEvent> writtenB = after.value(roomB).events;
    EXPECT_TRUE(writtenB.contains(QStringLiteral("$redaction")));
    EXPECT_TRUE(!writtenB.contains(QStringLiteral("$b1")) || writtenB.value(QStringLiteral("$b1")).isRedacted());
    EXPECT_EQ(entriesBelow(disk.path()), files);
    EXPECT_FALSE(workspace->syncError());
    EXPECT_LE(errors.size(), 1) << errors.join(u'\n').toStdString();
}

// The sync loop's pauses, each recorded with the error shown when it began, and waited for a hundredth
// of its length, so that half a minute of the deployment's absence passes in 300 ms.
struct ScaledPauses {
    struct Pause {
        milliseconds length;
        std::optional<QString> shown;
    };
    std::shared_ptr<QList<Pause>> taken = std::make_shared<QList<Pause>>();

    void install(Workspace& workspace) const
    {
        workspace.setPause([taken = taken, raw = &workspace](Workspace::Token token, milliseconds length) {
            taken->append(Pause{length, raw->syncError()});
            return Nembra::pause(std::move(token), length / 100);
        });
    }
};

class ServerGoneTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    // The deployment, which can go away and come back at the same address.
    struct Deployment {
        explicit Deployment(int port = 0) : server(NBFixture::FixtureServer::Options{.host = "127.0.0.1", .port = port, .tls = std::nullopt}), sync(server)
        {
            NBFixture::installEmptyController(server);
        }
        NBFixture::FixtureServer server;
        NBFixture::SyncRoutes sync;
    };

    ServerGoneTest()
    {
        qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
        QStandardPaths::setTestModeEnabled(false);
    }
    // Ends the connection; before the workspace goes.
    void stop()
    {
        if (!running)
            return;
        token->cancel();
        EXPECT_TRUE(waitUntil([&] {
            if (deployment)
                deployment->sync.release();
            return running->isReady();
        }));
        running.reset();
    }

    QTemporaryDir caches;
    std::unique_ptr<Deployment> deployment = std::make_unique<Deployment>();
    std::shared_ptr<ConnectionToken> token;
    std::optional<QCoro::Task<>> running;
};

TEST_F(ServerGoneTest, HalfAMinuteWithoutTheDeploymentRetriesEveryThreeSecondsAndCatchesUpWithoutRepeats)
{
    const int port = deployment->server.port();
    const NBCore::ServerAddress address(deployment->server.origin());
    const NBCore::AccountSession account(address, address, QStringLiteral("token-1"), QStringLiteral("@alice:nembra.test"));
    NBTest::waitFor(SessionVault(keychain).save(LoginSession{account, std::nullopt}));
    auto workspace = make(true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->restoring(); }));
    WorkspaceProbe::setSignedSession(*workspace, LoginSession{account, std::nullopt});
    const auto stopped = qScopeGuard([&] { stop(); });
    const ScaledPauses pauses;
    pauses.install(*workspace);
    const QString room = QStringLiteral("!a:t");

    deployment->sync.push(reply(1, {"a"}, 1, 3));
    token = std::make_shared<ConnectionToken>(*workspace->connectionKey());
    running.emplace(workspace->connect(*workspace->session(), token));
    ASSERT_TRUE(waitUntil([&] { return eventIDs(*workspace, room).size() == 3 && deployment->sync.requests().size() == 2; }));

    // Gone, held long poll and all.
    deployment.reset();
    QElapsedTimer away;
    away.start();
    ASSERT_TRUE(waitUntil([&] { return workspace->syncError().has_value(); }));
    EXPECT_TRUE(workspace->syncError()->startsWith(QStringLiteral("重连中 · "))) << workspace->syncError()->toStdString();
    QTest::qWait(int(300 - away.elapsed()));

    // Back at the same address, with the last applied message again and two new ones.
    const std::optional<QString> applied = workspace->matrix().nextBatch;
    ASSERT_TRUE(applied);
    deployment = std::make_unique<Deployment>(port);
    deployment->sync.push(reply(2, {"a"}, 3, 5));
    ASSERT_TRUE(waitUntil([&] { return eventIDs(*workspace, room).size() == 5 && !workspace->syncError(); }));

    QList<milliseconds> retries;
    for (const ScaledPauses::Pause& pause : std::as_const(*pauses.taken)) {
        if (pause.shown)
            retries.append(pause.length);
    }
    ASSERT_FALSE(retries.isEmpty());
    EXPECT_EQ(retries, QList<milliseconds>(retries.size(), milliseconds(3000))) << "every retry waits three seconds";
    EXPECT_GE(retries.size(), 2);
    EXPECT_LE(retries.size(), 11) << "no more tries than one every three seconds of the half minute";
    const QList<NBFixture::RecordedRequest> caughtUp = deployment->sync.requests();
    ASSERT_FALSE(caughtUp.isEmpty());
    EXPECT_EQ(NBTest::queryOf(caughtUp.constFirst().target).value(QStringLiteral("since")), *applied)
        << "the catch-up continues from the last applied reply";
    const QStringList ids = eventIDs(*workspace, room);
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size()) << ids.join(u' ').toStdString();
    EXPECT_EQ(ids.size(), 5);
}


class QuitTest : public ::testing::Test, protected NBTest::SyncFixture {};

// A quit (a window's close, or a quit signal) writes what would have been written a moment later.
TEST_F(QuitTest, TheCacheWritesPendingAtQuitAreDoneBeforeTheEventLoopEnds)
{
    auto workspace = signedIn(account());
    const auto stopped = qScopeGuard([&] { stop(); });
    const QString room = QStringLiteral("!a:t");
    const auto cached = [&] {
        workspace->messageCache().waitForDone();
        return NBTest::waitFor(workspace->messageCache().read(workspace->session()->id(), {room})).value(room).events.size();
    };
    sync.push(reply(1, {"a"}, 1, 3));
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(workspace->messageCache().file(room, workspace->session()->id())); }));
    ASSERT_EQ(cached(), 3);
    sync.push(reply(2, {"a"}, 4, 4));
    sync.release();
    ASSERT_TRUE(waitUntil([&] { return eventIDs(*workspace, room).contains(QStringLiteral("$a4")); }));
    ASSERT_TRUE(workspace->cacheWrites().contains(room));

    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(workspace->cacheWrites().isEmpty());
    EXPECT_EQ(cached(), 4);
}

} // namespace
