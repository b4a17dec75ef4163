/*
 * Checks what the message cache on disk may hold and touch: redacted text has to vanish from
 * memory and from snapshots, files and folders have to be private to their owner, and links must
 * not lead reads or removals out of the cache. Rooms are built from hand-made events, saved and
 * read back, and the raw bytes and modes on disk are inspected as well. Saves and removals finish
 * in the background, so the tests call waitForDone before they look at the disk. The last fixture
 * takes a whole workspace through restoring, logout and login to see which account folders
 * survive.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/CachedHistory.h"
#include "Nembra/Workspace/MessageCache.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QCoreApplication>
#include <QSettings>

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Nembra;

namespace {

// Builds a text message. With `replaces` set it becomes an edit of that event, and the body then
// stands both at the top level and in m.new_content, so a redaction has two copies to clear.
NBCore::MatrixEvent message(const QString& id, double time, const QString& body,
                            std::optional<QString> replaces = std::nullopt)
{
    NBCore::JSONObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}};
    if (replaces) {
        content.insert(QStringLiteral("m.new_content"),
                       NBCore::JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                          {QStringLiteral("body"), body}});
        content.insert(QStringLiteral("m.relates_to"),
                       NBCore::JSONObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                          {QStringLiteral("event_id"), *replaces}});
    }
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = QStringLiteral("@bob:t"),
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = time,
                                .content = std::move(content)});
}

// The redaction's id is derived from its target, $e giving $red-e, so building it again for the
// same target yields the same id.
NBCore::MatrixEvent redactionOf(const QString& target, double time)
{
    return NBCore::MatrixEvent({.event_id = QStringLiteral("$red-") + target.mid(1),
                                .sender = QStringLiteral("@bob:t"),
                                .type = QStringLiteral("m.room.redaction"),
                                .origin_server_ts = time,
                                .redacts = target,
                                .content = NBCore::JSONObject{{QStringLiteral("reason"), QStringLiteral("oops")}}});
}

// Every byte of the room's events, as they would be written.
QByteArray eventBytes(const NBCore::ChatRoom& room)
{
    QByteArray bytes;
    for (const NBCore::MatrixEvent& event : room.events())
        bytes += NBCore::JSONValue(event.toJSON()).serialize();
    return bytes;
}

// A file that cannot be opened reads as empty, so a check that some text is absent also holds for
// a missing file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission bits with setuid, setgid and sticky; a path that cannot be examined
// gives 0.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The marker looked for in raw bytes. No other event here contains it, so a single hit means that
// the edit's body survived somewhere.
const QString secret = QStringLiteral("my password is hunter2");

TEST(Redaction, ARedactedEventKeepsOnlyWhatTheRedactionRulesKeepWhicheverArrivesFirst)
{
    const NBCore::MatrixEvent original = message(QStringLiteral("$o"), 1, QStringLiteral("hello"));
    const NBCore::MatrixEvent edit = message(QStringLiteral("$e"), 2, secret, QStringLiteral("$o"));
    const NBCore::MatrixEvent redaction = redactionOf(QStringLiteral("$e"), 3);
    // In the second and third orders the redaction comes before the edit, so the room has to
    // remember it until its target arrives. The third also brings the edit before the message it
    // edits.
    const QList<QList<NBCore::MatrixEvent>> orders{
        {original, edit, redaction},
        {original, redaction, edit},
        {redaction, edit, original},
    };
    for (const QList<NBCore::MatrixEvent>& order : orders) {
        NBCore::ChatRoom room(QStringLiteral("!r:t"));
        // One event per call, so that the order of the list is the order of arrival.
        for (const NBCore::MatrixEvent& event : order)
            room.ingest({event});
        const NBCore::MatrixEvent held = room.events().value(QStringLiteral("$e"));
        EXPECT_EQ(held.type(), QStringLiteral("m.room.message"));
        EXPECT_EQ(held.sender(), QStringLiteral("@bob:t"));
        EXPECT_EQ(held.origin_server_ts(), 2.0);
        // Only the content goes; type, sender and timestamp stay. With m.relates_to gone as well,
        // the edit can no longer change the text of $o.
        EXPECT_TRUE(held.content().isEmpty());
        EXPECT_TRUE(held.isRedacted());
        EXPECT_FALSE(eventBytes(room).contains(secret.toUtf8()));
        // The message shows its original text, as before.
        ASSERT_EQ(room.messages().size(), 1);
        EXPECT_EQ(room.messages().first().body(), QStringLiteral("hello"));
        // Delivered again unredacted, the edit stays stripped.
        room.ingest({edit});
        EXPECT_FALSE(eventBytes(room).contains(secret.toUtf8()));

        // The snapshot leaves the stripped edit out but keeps the redaction, so that a room
        // restored from it can still strip $e if the server delivers the full event again.
        const std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
        ASSERT_TRUE(cached);
        EXPECT_FALSE(cached->events.contains(QStringLiteral("$e")));
        EXPECT_TRUE(cached->events.contains(redaction.event_id().value()));
    }
}

TEST(Redaction, TheRulesKeepTheContentKeysOfTheirEventTypes)
{
    // One redaction serves all the cases, because each of them builds its event with the id $x.
    const NBCore::MatrixEvent redaction = redactionOf(QStringLiteral("$x"), 9);
    struct Case {
        const char* type;
        const char* content;
        const char* kept;
    };
    // Each row pairs the content before with the content expected after: a message keeps nothing,
    // a member event only its membership, a create event both of its keys.
    const QList<Case> cases{
        {"m.room.message", R"({"body":"x","msgtype":"m.text"})", "{}"},
        {"m.room.member", R"({"membership":"join","displayname":"B"})", R"({"membership":"join"})"},
        {"m.room.redaction", R"({"redacts":"$y","reason":"r"})", R"({"redacts":"$y"})"},
        {"m.room.create", R"({"creator":"@a:t","room_version":"11"})", R"({"creator":"@a:t","room_version":"11"})"},
        {"m.room.join_rules", R"({"join_rule":"invite","other":1})", R"({"join_rule":"invite"})"},
        {"m.room.history_visibility", R"({"history_visibility":"shared","x":2})", R"({"history_visibility":"shared"})"},
    };
    for (const Case& test : cases) {
        const NBCore::MatrixEvent event({.event_id = QStringLiteral("$x"),
                                         .sender = QStringLiteral("@a:t"),
                                         .type = QString::fromLatin1(test.type),
                                         .origin_server_ts = 1,
                                         .state_key = QStringLiteral(""),
                                         .content = NBTest::jsonObject(test.content)});
        const NBCore::MatrixEvent stripped = event.redacted(redaction);
        EXPECT_EQ(stripped.content(), NBTest::jsonObject(test.kept)) << test.type;
        EXPECT_EQ(stripped.state_key(), QStringLiteral(""));
        EXPECT_EQ(stripped.event_id(), QStringLiteral("$x"));
    }
}

// Gives each test a cache below one temporary folder, a second folder standing for whatever lies
// outside the cache, and a new account id.
class CacheSafetyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    QString rootPath() const { return base.path() + QStringLiteral("/RoomMessages"); }

    // A single message is enough for a save to write a file for the room.
    NBCore::ChatRoom room() const
    {
        NBCore::ChatRoom room(QStringLiteral("!r:t"));
        room.ingest({message(QStringLiteral("$1"), 1, QStringLiteral("real"))});
        return room;
    }

    // Declared before the cache, whose initializer needs its path, and so also destroyed after it.
    QTemporaryDir base;
    QTemporaryDir outside;
    // Optional, so that a test can drop the cache and build another on the same path within one
    // run.
    std::optional<MessageCache> cache{std::in_place, base.path() + QStringLiteral("/RoomMessages")};
    const QUuid account = QUuid::createUuid();
};

TEST_F(CacheSafetyTest, ASnapshotWrittenBeforeARedactionIsRewrittenAndAnOldOneIsStrippedOnRestore)
{
    NBCore::ChatRoom live(QStringLiteral("!r:t"));
    // The first save happens before any redaction, so the edit's text rightly reaches the disk.
    live.ingest({message(QStringLiteral("$o"), 1, QStringLiteral("hello")),
                 message(QStringLiteral("$e"), 2, secret, QStringLiteral("$o"))});
    cache->save(live, account);
    cache->waitForDone();
    const QString file = cache->file(QStringLiteral("!r:t"), account);
    // The text has to be found once, or the later checks for its absence would prove nothing.
    ASSERT_TRUE(fileBytes(file).contains(secret.toUtf8()));
    // What an earlier version wrote: the redaction beside the text it removed.
    const QByteArray beforeRedaction = fileBytes(file);

    // The newest event. It is the point at which the restarted room and the snapshot meet.
    const NBCore::MatrixEvent later = message(QStringLiteral("$n"), 4, QStringLiteral("later"));
    live.ingest({redactionOf(QStringLiteral("$e"), 3), later});
    cache->save(live, account);
    cache->waitForDone();
    EXPECT_FALSE(fileBytes(file).contains(secret.toUtf8()));

    // The first pass restores from the file the live room has just rewritten, the second from one
    // that holds both the secret text and its redaction.
    for (const bool oldSnapshot : {false, true}) {
        if (oldSnapshot) {
            // Starts from the real bytes saved before the redaction, adds the redaction and $n,
            // and moves `latest` to $n, so that the snapshot reaches the event the restarted room
            // already has.
            CachedHistory old = NBCore::Decoding::parse<CachedHistory>(beforeRedaction);
            const NBCore::MatrixEvent redaction = redactionOf(QStringLiteral("$e"), 3);
            old.events.insert(*redaction.event_id(), redaction);
            old.events.insert(*later.event_id(), later);
            old.latest = *later.event_id();
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(NBCore::JSONValue(old.toJSON()).serialize());
            written.close();
            // Sets mode 0600 outright, because a read drops a file that others can open and the
            // restore would then have nothing to work on.
            ASSERT_TRUE(written.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        // A restart: the first sync brings the latest message, which the snapshot reaches.
        const QHash<QString, CachedHistory> read = NBTest::waitFor(cache->read(account, {QStringLiteral("!r:t")}));
        ASSERT_TRUE(read.contains(QStringLiteral("!r:t")));
        NBCore::ChatRoom restarted(QStringLiteral("!r:t"));
        // The room holds only $n before the restore. $o has to come from the snapshot, which makes
        // two messages with $o, the older, first.
        restarted.ingest({later});
        RoomHistory::restoreHistory(restarted, read.value(QStringLiteral("!r:t")));
        EXPECT_FALSE(eventBytes(restarted).contains(secret.toUtf8())) << oldSnapshot;
        ASSERT_EQ(restarted.messages().size(), 2);
        EXPECT_EQ(restarted.messages().first().body(), QStringLiteral("hello"));
        // Saving the restored room overwrites the file, so the text has to leave the disk too and
        // not only the memory.
        cache->save(restarted, account);
        cache->waitForDone();
        EXPECT_FALSE(fileBytes(file).contains(secret.toUtf8())) << oldSnapshot;
    }
}

TEST_F(CacheSafetyTest, FoldersOfTheUserAreClosedToOthersAndFilesAreOwnerOnly)
{
    // The folders already exist with loose modes when the save runs, so it has to tighten them and
    // not merely create new ones correctly. The explicit chmod gives exactly these modes, whatever
    // the umask is.
    for (const mode_t loose : {mode_t(0755), mode_t(0777)}) {
        ASSERT_TRUE(QDir().mkpath(cache->accountDirectory(account)));
        ::chmod(QFile::encodeName(rootPath()).constData(), loose);
        ::chmod(QFile::encodeName(cache->accountDirectory(account)).constData(), loose);
        cache->save(room(), account);
        cache->waitForDone();
        EXPECT_EQ(modeOf(rootPath()), mode_t(0700));
        EXPECT_EQ(modeOf(cache->accountDirectory(account)), mode_t(0700));
        EXPECT_EQ(modeOf(cache->file(QStringLiteral("!r:t"), account)), mode_t(0600));
        // Loose modes are repaired and the cache stays in use, unlike a folder that is a link or
        // belongs to someone else, which turns it off.
        EXPECT_EQ(NBTest::waitFor(cache->read(account, {QStringLiteral("!r:t")})).size(), 1);
        EXPECT_FALSE(cache->isOff());
    }
}

TEST_F(CacheSafetyTest, AFileOfTheWrongModeOwnerOrKindIsNeverRead)
{
    struct Case {
        const char* name;
        // Turns the good file that was just saved into one the cache has to refuse.
        std::function<void(const QString& path)> spoil;
        // Giving a file to another user takes root, so such cases are skipped for everyone else.
        bool needsRoot;
    };
    const QList<Case> cases{
        {"readable by others", [](const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0644); }, false},
        {"writable by others", [](const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0606); }, false},
        {"owned by someone else",
         [](const QString& path) { ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0); }, true},
        {"a symlink to a good copy",
         [this](const QString& path) {
             // The moved file is still a valid snapshot, so a read that followed the link would
             // return the room and fail the test.
             const QString copy = outside.path() + QStringLiteral("/copy");
             // QFile::rename does not overwrite, so a copy already there has to go first.
             QFile::remove(copy);
             ASSERT_TRUE(QFile::rename(path, copy));
             ASSERT_TRUE(QFile::link(copy, path));
         },
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && ::geteuid() != 0)
            continue;
        // Each case needs a new file, since the read of the case before swept the last one away.
        cache->save(room(), account);
        cache->waitForDone();
        const QString path = cache->file(QStringLiteral("!r:t"), account);
        test.spoil(path);
        EXPECT_TRUE(NBTest::waitFor(cache->read(account, {QStringLiteral("!r:t")})).isEmpty());
        // exists() follows links and is false for a dangling one, so the link itself is asked
        // about as well.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << "the entry is swept";
        // A bad file costs only its own entry; the rest of the cache goes on working.
        EXPECT_FALSE(cache->isOff());
    }
    EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/copy"))) << "a link's target is untouched";
}

TEST_F(CacheSafetyTest, AFolderThatIsALinkOrSomeoneElsesTurnsTheCacheOffForTheRun)
{
    struct Case {
        const char* name;
        std::function<void(const QString& root, const QString& folder)> spoil;
        bool needsRoot;
    };
    const QList<Case> cases{
        {"the cache root is a link", [this](const QString& root, const QString&) {
             ASSERT_TRUE(QFile::link(outside.path(), root));
         }, false},
        {"the account folder is a link", [this](const QString& root, const QString& folder) {
             // The root is made but the account folder is not, because a link can only be created
             // where nothing stands yet.
             ASSERT_TRUE(QDir().mkpath(root));
             ASSERT_TRUE(QFile::link(outside.path(), folder));
         }, false},
        {"the account folder is someone else's", [](const QString&, const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
         }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && ::geteuid() != 0)
            continue;
        // Each case needs a cache that has not been turned off yet, so the old one goes before its
        // folder does.
        cache.reset();
        // Removes the root if it is a link, and fails harmlessly on a real folder. It has to come
        // before the recursive removal, which would otherwise go through the link and empty the
        // outside folder.
        QFile::remove(rootPath());
        QDir(rootPath()).removeRecursively();
        // Creating the cache must not create its root, or the first case could not put a link
        // there.
        cache.emplace(rootPath());
        test.spoil(rootPath(), cache->accountDirectory(account));
        // Taken after the spoiling and compared at the end, so it covers the save, the read and
        // both removals.
        const QStringList outsideBefore = QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        cache->save(room(), account);
        cache->waitForDone();
        EXPECT_TRUE(cache->isOff());
        EXPECT_TRUE(NBTest::waitFor(cache->read(account, {QStringLiteral("!r:t")})).isEmpty());
        // The removals too have to leave a link's target alone once the cache is off.
        cache->removeAccount(account);
        cache->removeAccountsExcept({});
        cache->waitForDone();
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outsideBefore);
        // When the folder is someone else's, no link leads outside and the comparison above shows
        // nothing, so this is the check that no room file was written.
        EXPECT_FALSE(QFileInfo::exists(cache->file(QStringLiteral("!r:t"), account)));
    }
}

TEST_F(CacheSafetyTest, CleanUpRemovesLinksAsLinksAndNeverEmptiesTheirTargets)
{
    // Lies in the folder that every link of this test points to, so a clean-up that followed one
    // would destroy it.
    QFile precious(outside.path() + QStringLiteral("/precious"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep");
    precious.close();
    const QUuid stale = QUuid::createUuid();
    for (const QUuid& owner : {account, stale}) {
        cache->save(room(), owner);
        cache->waitForDone();
        // The save has to come first, as it creates the account folder that the link is put in.
        ASSERT_TRUE(QFile::link(outside.path(), cache->accountDirectory(owner) + QStringLiteral("/link")));
    }
    // A link beside the account folders, named like one.
    const QString linkedAccount = rootPath() + u'/' + NBCore::Encoding::uuidText(QUuid::createUuid());
    ASSERT_TRUE(QFile::link(outside.path(), linkedAccount));

    // The read's sweep, the sweep of stale accounts, and the removal of the account itself.
    NBTest::waitFor(cache->read(account, {QStringLiteral("!r:t")}));
    EXPECT_FALSE(QFileInfo(cache->accountDirectory(account) + QStringLiteral("/link")).isSymLink());
    // Only `account` is kept. The stale folder goes with its room file and link, and the linked
    // folder goes as a bare link.
    cache->removeAccountsExcept({account});
    cache->waitForDone();
    EXPECT_FALSE(QFileInfo(cache->accountDirectory(stale)).exists());
    EXPECT_FALSE(QFileInfo(linkedAccount).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(cache->file(QStringLiteral("!r:t"), account)));
    // The read has already removed the first link, so a new one is made for removeAccount to meet.
    ASSERT_TRUE(QFile::link(outside.path(), cache->accountDirectory(account) + QStringLiteral("/link")));
    cache->removeAccount(account);
    cache->waitForDone();
    EXPECT_FALSE(QFileInfo(cache->accountDirectory(account)).exists());

    EXPECT_EQ(fileBytes(outside.path() + QStringLiteral("/precious")), "keep");
}

// A deployment to sign in to, with the caches and preferences in temporary folders.
class StaleAccountTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    StaleAccountTest()
    {
        // With test mode off, the cache location follows XDG_CACHE_HOME, so the default directory
        // of the cache lands in the temporary folder.
        qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
        QStandardPaths::setTestModeEnabled(false);
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("StaleAccounts"));
        // Affects only QSettings objects created afterwards, so it has to happen before a test
        // makes a workspace.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    }

    // An account folder with one file in it.
    QString seed(const QUuid& account) const
    {
        const QString folder = MessageCache::defaultDirectory() + u'/' + NBCore::Encoding::uuidText(account);
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/room"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return folder;
    }

    QTemporaryDir caches;
    QTemporaryDir preferences;
    NBFixture::FixtureServer server;
    NBFixture::SignInRoutes routes{server, NBFixture::SignInRoutes::Account{}};
};

TEST_F(StaleAccountTest, FoldersOfOtherAccountsGoAtStartAndAfterASignIn)
{
    const NBCore::ServerAddress address(server.origin());
    const NBCore::AccountSession stored(address, address, QStringLiteral("t"), QStringLiteral("@alice:nembra.test"));
    // Saved before the workspace exists, so that restoring finds a session at start.
    NBTest::waitFor(SessionVault(keychain).save(LoginSession{stored, std::nullopt}));
    const QString storedFolder = seed(stored.id());
    const QString staleFolder = seed(QUuid::createUuid());

    auto workspace = make(true);
    ASSERT_TRUE(NBTest::waitUntil([&] { return !workspace->restoring(); }));
    // Comes after the restore has ended; waiting earlier could return before the sweep was even
    // queued.
    workspace->messageCache().waitForDone();
    EXPECT_TRUE(QFileInfo::exists(storedFolder + QStringLiteral("/room")));
    EXPECT_FALSE(QFileInfo::exists(staleFolder));

    // A sign-in of a new session: the stored one's history is now stale too.
    NBTest::waitFor(workspace->logout());
    // Seeded again after the logout, so that its absence below can only be the doing of the
    // sign-in.
    seed(stored.id());
    NBTest::waitFor(workspace->login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(workspace->signedSession().has_value());
    workspace->messageCache().waitForDone();
    EXPECT_FALSE(QFileInfo::exists(storedFolder));

    // A temporary workspace leaves every folder alone.
    seed(stored.id());
    // Signs in just as before, which removed this folder a moment ago, so its survival comes from
    // the workspace being temporary.
    auto temporary = make(false);
    NBTest::waitFor(temporary->login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret")));
    temporary->messageCache().waitForDone();
    EXPECT_TRUE(QFileInfo::exists(storedFolder));
}

} // namespace
