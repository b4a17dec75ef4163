/*
 * Checks how a room's recent history is cut down to a snapshot, written to disk per account and
 * merged back into the live room. The CachedHistory tests work in memory: cachedHistory makes the
 * snapshot, trimHistory cuts the room itself and restoreHistory merges. MessageCacheTest goes
 * through real files in a temporary folder, including those of a second process killed while it
 * writes. CacheControlTest runs a whole workspace against a scripted sync and watches which files
 * appear. Saving and syncing run in the background, so the tests wait for a visible state or for
 * waitForDone before they look.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/CachedHistory.h"
#include "Nembra/Workspace/MessageCache.h"
#include "tests/Support/ReferenceJSON.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

using namespace Nembra;
using NBTest::queryOf;
using NBTest::waitUntil;

namespace {

// The message follows from n: messageEvent(3) has id $m3, time 3 and body m3, so a larger n also
// means a newer message. With replaces the event is an edit: it keeps an id and time of its own,
// and m.relates_to names the message whose text it changes.
NBCore::MatrixEvent messageEvent(int n, std::optional<QString> replaces = std::nullopt)
{
    NBCore::MatrixEvent::Fields event;
    event.event_id = QStringLiteral("$m%1").arg(n);
    event.sender = QStringLiteral("@bob:t");
    event.type = QStringLiteral("m.room.message");
    event.origin_server_ts = n;
    event.content = NBCore::JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                       {QStringLiteral("body"), QStringLiteral("m%1").arg(n)}};
    if (replaces) {
        event.content.insert(QStringLiteral("m.new_content"), NBCore::JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                                                  {QStringLiteral("body"), QStringLiteral("edited")}});
        event.content.insert(QStringLiteral("m.relates_to"),
                             NBCore::JSONObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                                {QStringLiteral("event_id"), *replaces}});
    }
    return NBCore::MatrixEvent(std::move(event));
}

// A room with messages 1..count, oldest first.
NBCore::ChatRoom roomWith(int count, const QString& id = QStringLiteral("!r:t"))
{
    NBCore::ChatRoom room(id);
    QList<NBCore::MatrixEvent> events;
    for (int n = 1; n <= count; ++n)
        events.append(messageEvent(n));
    // One batch, with no cursor and no previousBatch; a test that needs them sets them itself.
    room.ingest(events);
    return room;
}

TEST(CachedHistory, ARoomOfExactlyTheLimitIsNotCut)
{
    NBCore::ChatRoom room = roomWith(1000);
    // With nothing cut, the paging position and the exhausted flag go into the snapshot unchanged.
    room.previousBatch = QStringLiteral("p");
    room.historyExhausted = true;
    const std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->events.size(), 1000);
    EXPECT_EQ(cached->previous, QStringLiteral("p"));
    EXPECT_TRUE(cached->exhausted);
    EXPECT_EQ(cached->latest, QStringLiteral("$m1000"));
}

TEST(CachedHistory, ACutHistoryContinuesFromTheOldestKeptCursorOrHasNoSnapshot)
{
    NBCore::ChatRoom room = roomWith(1001);
    // One message too many would have to go, but no cursor tells where to fetch what lies before
    // the rest, so there is no snapshot. trimHistory holds back for the same reason and leaves all
    // 1,001 messages.
    EXPECT_FALSE(RoomHistory::cachedHistory(room));
    NBCore::ChatRoom untouched = room;
    RoomHistory::trimHistory(untouched);
    EXPECT_EQ(untouched.messages().size(), 1001);

    // 1,001 - 1,000 = 1 message is cut, $m1, and its cursor goes with it. Of the two cursors left
    // c5 is the older, so paging resumes there, although $m2 to $m4 are kept as well.
    room.historyCursors.insert(QStringLiteral("$m1"), QStringLiteral("dropped"));
    room.historyCursors.insert(QStringLiteral("$m5"), QStringLiteral("c5"));
    room.historyCursors.insert(QStringLiteral("$m9"), QStringLiteral("c9"));
    const std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->previous, QStringLiteral("c5"));
    EXPECT_FALSE(cached->exhausted);
    EXPECT_FALSE(cached->cursors.contains(QStringLiteral("$m1")));
    EXPECT_FALSE(cached->events.contains(QStringLiteral("$m1")));

    // The live room is cut by the same rule, and its own previousBatch moves to the same cursor.
    RoomHistory::trimHistory(room);
    EXPECT_EQ(room.messages().size(), 1000);
    EXPECT_EQ(room.previousBatch, QStringLiteral("c5"));
}

TEST(CachedHistory, EditsOfKeptMessagesAndEveryRedactionStay)
{
    NBCore::ChatRoom room = roomWith(1001);
    // Over the limit, a room without any cursor would give no snapshot at all.
    room.historyCursors.insert(QStringLiteral("$m2"), QStringLiteral("c2"));
    const NBCore::MatrixEvent redaction({.event_id = QStringLiteral("$red"),
                                         .type = QStringLiteral("m.room.redaction"),
                                         .origin_server_ts = 2000,
                                         .redacts = QStringLiteral("$m1")});
    // The edit's time, 3000, is the newest in the room, after $m1001 and the redaction at 2000, so
    // latest has to name the edit and not the last plain message.
    room.ingest({messageEvent(3000, QStringLiteral("$m7")), redaction});
    const std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->events.contains(QStringLiteral("$red")));
    EXPECT_TRUE(cached->events.contains(QStringLiteral("$m3000")));
    EXPECT_EQ(cached->latest, QStringLiteral("$m3000"));
}

TEST(CachedHistory, ACutHistoryLeavesTheRedactionsFromBeforeItsOldestMessage)
{
    // The redactions differ in id, time and target; the time decides which of them survive the
    // cut.
    const auto redactionOf = [](const QString& id, double time, const QString& target) {
        return NBCore::MatrixEvent({.event_id = id,
                                    .type = QStringLiteral("m.room.redaction"),
                                    .origin_server_ts = time,
                                    .redacts = target});
    };
    // Two of its messages redacted, the room keeps 1,001: $m2 is cut, $m4 the oldest kept.
    NBCore::ChatRoom room = roomWith(1003);
    // The cursor sits on the oldest kept message, which makes the cut possible.
    room.historyCursors.insert(QStringLiteral("$m4"), QStringLiteral("c4"));
    // The time of $m4, 4, is the border. The redaction at 1.5 lies before it and goes, the one at
    // 2500 stays. The one at exactly 4 stays too, even though the room does not hold its target.
    room.ingest({redactionOf(QStringLiteral("$old"), 1.5, QStringLiteral("$m1")),
                 redactionOf(QStringLiteral("$new"), 2500, QStringLiteral("$m3")),
                 redactionOf(QStringLiteral("$same"), 4, QStringLiteral("$gone"))});
    const std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->events.contains(QStringLiteral("$old")));
    EXPECT_TRUE(cached->events.contains(QStringLiteral("$new")));
    EXPECT_TRUE(cached->events.contains(QStringLiteral("$same")));
    EXPECT_FALSE(cached->events.contains(QStringLiteral("$m2")));

    // Two messages at a time, the older of them redacted, trimmed now and then for far longer than the
    // window: the redactions leave with the history they lie in.
    for (int n = 1002; n < 6002; n += 2) {
        // Message n is redacted and n + 1 survives. The redaction has the time of n + 1, so it
        // falls behind the border together with its neighbours.
        room.ingest({messageEvent(n), messageEvent(n + 1), redactionOf(QStringLiteral("$r%1").arg(n), n + 1, QStringLiteral("$m%1").arg(n))});
        // A cursor on each surviving message gives every trim a place to cut at.
        room.historyCursors.insert(QStringLiteral("$m%1").arg(n + 1), QStringLiteral("c%1").arg(n + 1));
        // Trims at n = 1200, 1400 and so on up to 6000, which is the last round, so the size below
        // is taken right after a trim.
        if (n % 200 == 0)
            RoomHistory::trimHistory(room);
    }
    // The bound is 3 x 1,000 = 3,000 events, while the loop has fed in 5,000 messages and 2,500
    // redactions.
    EXPECT_LT(room.events().size(), 3 * RoomHistory::cacheLimit);
}

TEST(CachedHistory, MergingNeedsTheLatestEventAndKeepsLiveValues)
{
    NBCore::ChatRoom old = roomWith(5);
    old.historyCursors.insert(QStringLiteral("$m1"), QStringLiteral("old-cursor"));
    // Five messages are under the limit, so a snapshot exists and may be dereferenced. Its latest
    // event is $m5.
    CachedHistory cached = *RoomHistory::cachedHistory(old);
    // Leaves the snapshot without a position to page back from, which the merge has to carry over.
    cached.previous.reset();

    NBCore::ChatRoom far(QStringLiteral("!r:t"));
    far.ingest({messageEvent(9)});
    NBCore::ChatRoom farCopy = far;
    // far holds $m9 but not $m5, the snapshot's latest event. Messages may be missing between the
    // two, and a merge would hide that gap, so the room stays as it is.
    RoomHistory::restoreHistory(far, cached);
    EXPECT_EQ(far.messages().size(), 1);

    NBCore::ChatRoom live(QStringLiteral("!r:t"));
    live.ingest({messageEvent(5), messageEvent(6)});
    live.historyCursors.insert(QStringLiteral("$m1"), QStringLiteral("live-cursor"));
    live.previousBatch = QStringLiteral("live");
    // $m5 is in both, so the histories join: $m1 to $m5 from the snapshot and $m6 from the live
    // room make 6.
    RoomHistory::restoreHistory(live, cached);
    EXPECT_EQ(live.messages().size(), 6);
    // Where both sides have a cursor for the same event, the live one wins.
    EXPECT_EQ(live.historyCursors.value(QStringLiteral("$m1")), QStringLiteral("live-cursor"));
    // The paging position goes with the oldest message, which now comes from the snapshot, so the
    // snapshot's missing value replaces the live one.
    EXPECT_FALSE(live.previousBatch.has_value());

    NBCore::ChatRoom encrypted = live;
    encrypted.encrypted = true;
    // The same room gave a snapshot while it was not encrypted; the flag alone takes it away.
    EXPECT_FALSE(RoomHistory::cachedHistory(encrypted));
}

TEST(CachedHistory, TheFileFormRequiresItsKeysAndWritesTheFlagOnlyAsTrue)
{
    CachedHistory cached = *RoomHistory::cachedHistory(roomWith(2));
    NBCore::JSONObject json = cached.toJSON();
    EXPECT_FALSE(json.contains(u"requiresDirectory"));
    EXPECT_FALSE(json.contains(u"previous"));
    // The flag can be unset, false or true. The first two are written alike, by leaving the key
    // out.
    cached.requiresDirectory = false;
    EXPECT_FALSE(cached.toJSON().contains(u"requiresDirectory"));
    cached.requiresDirectory = true;
    EXPECT_TRUE(cached.toJSON().isTrue(u"requiresDirectory"));
    // json was taken while the flag was unset and previous was missing, so this reading shows that
    // both keys may be absent.
    const CachedHistory back = CachedHistory::fromJSON(json);
    EXPECT_EQ(back.events.size(), 2);
    // exhausted has no such default: without it the whole file is rejected.
    json.remove(u"exhausted");
    EXPECT_THROW(CachedHistory::fromJSON(json), NBCore::DecodeError);
}

// A file's events read as Qt's parser reads them, the crafted content beside the one whose texts it spells
// out included; an event that cannot be read or decoded is left out alone and the rest of the file kept.
TEST(CachedHistory, AFileHoldsWhatItsTextSaysAndLosesOnlyTheEventsThatCannotBeRead)
{
    // Splices content in as raw text, so that extreme cases reach the parser exactly as they are
    // spelled here.
    const auto message = [](const char* id, const QByteArray& content) {
        return R"({"event_id":")" + QByteArray(id) + R"(","sender":"@a:t","type":"m.room.message","origin_server_ts":1,"content":)"
            + content + '}';
    };
    // A single key whose escapes put control characters around hi and msgtype. It has to stay one
    // key and not turn into the two members of plain.
    const QByteArray crafted = message("$c", R"({"body\u0000\u0002\u0000\u0000\u0000hi\u0000\u0007\u0000\u0000\u0000msgtype":"m.text"})");
    const QByteArray plain = message("$p", R"({"body":"hi","msgtype":"m.text"})");
    // 1,030 nested objects, more than the 1,024 levels that Qt's JSON parser accepts.
    const QByteArray deep = message("$deep", QByteArray(R"({"a":)").repeated(1'030) + '1' + QByteArray(1'030, '}'));
    // 1e400 is beyond the largest double, about 1.8e308.
    const QByteArray huge = message("$huge", R"({"n":1e400})");
    // Well-formed JSON, but an event without a type cannot be decoded.
    const QByteArray typeless = R"({"event_id":"$typeless","content":{}})";
    // latest names $p, which is part of every file built here, so losing another event leaves the
    // file usable.
    const auto file = [](const QByteArray& events) {
        return R"({"roomID":"!r:t","latest":"$p","exhausted":true,"cursors":{},"events":{)" + events + "}}";
    };
    const CachedHistory exact = NBCore::Decoding::parse<CachedHistory>(file(R"("$c":)" + crafted + R"(,"$p":)" + plain));
    ASSERT_EQ(exact.events.keys().size(), 2);
    for (const auto& [id, text] : {std::pair{"$c", crafted}, std::pair{"$p", plain}}) {
        const NBTest::ReferenceJSON::Event reference = NBTest::ReferenceJSON::event(*NBTest::ReferenceJSON::parse(text));
        // The reference reader has to accept the event itself, or there would be no fields to
        // compare with.
        ASSERT_EQ(reference.fate, NBTest::ReferenceJSON::Event::Fate::Kept);
        // An empty text means that both readings agree.
        const QString difference = NBTest::ReferenceJSON::difference(NBCore::JSONValue(exact.events.value(id).toJSON()), reference.fields);
        EXPECT_TRUE(difference.isEmpty()) << qPrintable(difference);
    }

    for (const QByteArray& bad : {deep, huge, typeless}) {
        const CachedHistory read = NBCore::Decoding::parse<CachedHistory>(file(R"("$p":)" + plain + R"(,"$bad":)" + bad));
        // left(80) keeps a failure message short, as deep runs to more than 6,000 characters.
        EXPECT_EQ(read.events.keys(), QList<QString>{QStringLiteral("$p")}) << bad.left(80).constData();
        EXPECT_EQ(read.latest, QStringLiteral("$p"));
    }
}

class MessageCacheTest : public ::testing::Test {
protected:
    // Waiting for the cache's coroutines needs a running Qt application, so one has to exist
    // before the first test.
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }
    // Declared before cache, which takes its path from it, and so destroyed after it: the folder
    // is removed once the cache is gone.
    QTemporaryDir root;
    MessageCache cache{root.path() + QStringLiteral("/RoomMessages")};
    const QUuid account = QUuid::createUuid();
};

TEST_F(MessageCacheTest, FilesAreNamedByAccountAndRoomDigestInOwnerOnlyFolders)
{
    cache.save(roomWith(3), account);
    // save leaves the writing to the background; without this wait the file might not be there
    // yet.
    cache.waitForDone();
    // The folder is the account id in upper case without braces. The file is the SHA-256 of the
    // room id in hex, 64 characters that are valid in a file name whatever the room id contains.
    const QString expected = root.path() + QStringLiteral("/RoomMessages/") + account.toString(QUuid::WithoutBraces).toUpper()
        + u'/' + QString::fromLatin1(QCryptographicHash::hash("!r:t", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(cache.file(QStringLiteral("!r:t"), account), expected);
    ASSERT_TRUE(QFileInfo::exists(expected));
    // 0x0777 keeps the user, group and other bits of Qt's permissions and masks out the separate
    // owner bits. What remains must be read, write and search for the user alone, as in mode 700.
    for (const QString& folder : {root.path() + QStringLiteral("/RoomMessages"), QFileInfo(expected).absolutePath()})
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    const QHash<QString, CachedHistory> read = NBTest::waitFor(cache.read(account, {QStringLiteral("!r:t")}));
    EXPECT_EQ(read.value(QStringLiteral("!r:t")).events.size(), 3);
}

TEST_F(MessageCacheTest, TruncatedForeignRenamedAndLeftoverEntriesAreDeletedOnRead)
{
    cache.save(roomWith(3), account);
    // The read below does not ask for !gone:t, so even this intact file has to go.
    cache.save(roomWith(2, QStringLiteral("!gone:t")), account);
    cache.waitForDone();
    const QString folder = cache.accountDirectory(account);
    const QString good = cache.file(QStringLiteral("!r:t"), account);
    // The content is intact, but the name is not the digest of its room.
    QFile::copy(good, folder + QStringLiteral("/renamed"));
    QFile original(good);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    // Has the proper name of !t:t, which the read asks for, so the name gives no reason to delete
    // it. The content, half of another room's file, does.
    QFile truncated(folder + QStringLiteral("/") + QString::fromLatin1(QCryptographicHash::hash("!t:t", QCryptographicHash::Sha256).toHex()));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(bytes.left(bytes.size() / 2));
    truncated.close();
    // What an interrupted atomic write leaves beside the file.
    QFile::copy(good, good + QStringLiteral(".aBc123"));
    // A stray entry need not be a regular visible file: a folder and a hidden file have to be
    // cleared as well.
    QDir(folder).mkdir(QStringLiteral("sub"));
    QFile hidden(folder + QStringLiteral("/.hidden"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();

    const QHash<QString, CachedHistory> read =
        NBTest::waitFor(cache.read(account, {QStringLiteral("!r:t"), QStringLiteral("!t:t")}));
    EXPECT_EQ(read.keys(), QList<QString>{QStringLiteral("!r:t")});
    // The Hidden filter is needed to notice .hidden if it were still there.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(good).fileName()});
}

TEST_F(MessageCacheTest, ARoomWithoutSnapshotLosesItsFileAndClearRemovesEveryAccount)
{
    cache.save(roomWith(3), account);
    NBCore::ChatRoom encrypted = roomWith(3);
    encrypted.encrypted = true;
    // An encrypted room has no snapshot, so this save removes the file of the earlier one instead
    // of leaving its messages on disk.
    cache.save(encrypted, account);
    cache.waitForDone();
    EXPECT_FALSE(QFileInfo::exists(cache.file(QStringLiteral("!r:t"), account)));
    // A folder for a second account, to show that clear reaches beyond a single one.
    cache.save(roomWith(3), QUuid::createUuid());
    NBTest::waitFor(cache.clear());
    EXPECT_FALSE(QFileInfo::exists(cache.directory()));
    // Clearing again, with the directory already gone, still has to finish.
    NBTest::waitFor(cache.clear());
}

// The test runs itself a second time as the writer that it kills; this variable tells that process its
// role and the cache directory to write in.
constexpr const char* killedWriterVariable = "NB_KILLED_CACHE_WRITER";
// Fixed, because the writer is a separate process and the test looks for the file under the same
// account; a random id would differ between the two.
const QUuid killedWriterAccount(QStringLiteral("{6f1c2a3e-9b4d-4e5f-8a7b-1c2d3e4f5a6b}"));

TEST_F(MessageCacheTest, AKilledWriterLeavesNoPartialFile)
{
    if (qEnvironmentVariableIsSet(killedWriterVariable)) {
        // The writer: rewrites one large room with alternating contents until it is killed.
        MessageCache writer(qEnvironmentVariable(killedWriterVariable));
        // 1,000 and 999 messages, so the content differs from one save to the next.
        const NBCore::ChatRoom rooms[] = {roomWith(int(RoomHistory::cacheLimit)), roomWith(int(RoomHistory::cacheLimit) - 1)};
        QElapsedTimer clock;
        clock.start();
        // The writer ends by itself after 30 seconds if it is not killed.
        for (int n = 0; clock.elapsed() < 30000; ++n) {
            writer.save(rooms[n % 2], killedWriterAccount);
            writer.waitForDone();
        }
        // Ends the child here; going on would make it start a writer of its own.
        return;
    }
    // Delays in milliseconds between seeing the file and the kill, so that the kill falls at
    // different points of the writing.
    for (const int lifetime : {20, 75, 150}) {
        SCOPED_TRACE(lifetime);
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Setting this variable is what makes the child the writer, and its value makes it use the
        // same directory as this test.
        environment.insert(QString::fromLatin1(killedWriterVariable), cache.directory());
        writer.setProcessEnvironment(environment);
        // Starts the running test program again, filtered to this one test.
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=MessageCacheTest.AKilledWriterLeavesNoPartialFile")});
        ASSERT_TRUE(writer.waitForStarted());
        const QString file = cache.file(QStringLiteral("!r:t"), killedWriterAccount);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }, std::chrono::seconds(20)));
        QThread::msleep(lifetime);
        // A writer that had already ended would tell nothing about a kill.
        ASSERT_EQ(writer.state(), QProcess::Running);
        // Ends the process at once, so it cannot tidy up a half-written file.
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());

        // Whatever moment the kill hit, the room's file is one whole snapshot; a left-over temporary file
        // goes on the next read.
        const QHash<QString, CachedHistory> read = NBTest::waitFor(cache.read(killedWriterAccount, {QStringLiteral("!r:t")}));
        ASSERT_TRUE(read.contains(QStringLiteral("!r:t")));
        // Either of the two contents will do, hence 999 as the lower bound. A truncated file would
        // not be returned at all, as an earlier test shows.
        EXPECT_GE(read.value(QStringLiteral("!r:t")).events.size(), RoomHistory::cacheLimit - 1);
        EXPECT_EQ(QDir(cache.accountDirectory(killedWriterAccount)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(file).fileName()});
    }
}

class CacheControlTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    // Gives the path of a room's file for the signed-in account. It dereferences session(), so it
    // needs one.
    QString roomFile(const Workspace& workspace, const QString& room) const
    {
        return workspace.messageCache().file(room, workspace.session()->id());
    }
    // Builds one entry for the join object of a sync reply: timeline("a", 1, 2) gives room !a:t
    // with the events $a1 and $a2 at times 1 and 2. The entry has no comma around it, so callers
    // put one between rooms.
    static QByteArray timeline(const char* room, int from, int to)
    {
        QByteArray events;
        // The comma goes before each event except the first, which keeps a single event valid too.
        for (int n = from; n <= to; ++n)
            events += (n > from ? "," : "") + QByteArray(R"({"event_id":"$)") + room + QByteArray::number(n)
                + R"(","type":"m.room.message","sender":"@bob:t","origin_server_ts":)" + QByteArray::number(n)
                + R"(,"content":{"msgtype":"m.text","body":"x"}})";
        return QByteArray(R"("!)") + room + R"(:t":{"timeline":{"events":[)" + events + "]}}";
    }
};

TEST_F(CacheControlTest, RoomFilesAppearASecondAfterTheFirstSyncAndRefreshWithOneWriteForManyReplies)
{
    auto workspace = signedIn(account());
    QElapsedTimer clock;
    // The first reply carries $a1 and $a2, the next five bring $a3 to $a7 one by one: 2 + 5 = 7
    // events, the number read back at the end.
    sync.push("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{" + timeline("a", 1, 2) + "}}}");
    for (int i = 2; i <= 6; ++i)
        sync.push("{\"next_batch\":\"s" + QByteArray::number(i) + "\",\"rooms\":{\"join\":{" + timeline("a", i + 1, i + 1) + "}}}");
    // Started before the sync, so the measured time cannot come out shorter than the delay.
    clock.start();
    start(*workspace);
    const QString file = roomFile(*workspace, QStringLiteral("!a:t"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }));
    // The write is due after a second; 900 leaves room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 900);
    const QDateTime written = QFileInfo(file).lastModified();
    // Keeps the event loop turning for another 1.5 seconds, long enough for a second delayed write
    // to show itself.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    // A write already handed to the background would otherwise escape the comparison of times.
    workspace->messageCache().waitForDone();
    // The replies within the first second led to one write, which already holds all of them.
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    const QHash<QString, CachedHistory> read =
        NBTest::waitFor(workspace->messageCache().read(workspace->session()->id(), {QStringLiteral("!a:t")}));
    EXPECT_EQ(read.value(QStringLiteral("!a:t")).events.size(), 7);
    stop();
}

TEST_F(CacheControlTest, EncryptedArchivedInaccessibleAndTemporaryRoomsAreNeverWritten)
{
    // Room c is archived, d is known as private and b gets an encryption event below. Room a is
    // the plain one whose file shows that writing has taken place.
    server.reply("GET", "/api/v1/task-rooms/archived", NBFixture::Reply::json(200, R"({"rooms":[{"room_id":"!c:t"}]})"));
    auto workspace = signedIn(account());
    WorkspaceProbe::setKnownPrivateRooms(*workspace, QSet<QString>{QStringLiteral("!d:t")});
    QByteArray rooms = timeline("a", 1, 1) + "," + timeline("b", 1, 1) + "," + timeline("c", 1, 1) + "," + timeline("d", 1, 1);
    // Finds b by the exact text that timeline() produces, so the two have to change together.
    rooms.replace(R"("!b:t":{"timeline":{"events":[)",
                  R"("!b:t":{"timeline":{"events":[{"event_id":"$enc","type":"m.room.encryption","state_key":"","origin_server_ts":0,"content":{}},)");
    sync.push("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{" + rooms + "}}}");
    start(*workspace);
    // The other rooms came in the same reply as a, so once its file exists they have had the same
    // chance.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(roomFile(*workspace, QStringLiteral("!a:t"))); }));
    QEventLoop settle;
    QTimer::singleShot(1200, &settle, &QEventLoop::quit);
    settle.exec();
    workspace->messageCache().waitForDone();
    for (const char* room : {"!b:t", "!c:t", "!d:t"})
        EXPECT_FALSE(QFileInfo::exists(roomFile(*workspace, QString::fromLatin1(room)))) << room;
    stop();

    NBTest::SyncFixture::stop();
    // The temporary session: even a plain room such as e must leave no file.
    auto temporary = signedIn(account(), false);
    sync.push("{\"next_batch\":\"t1\",\"rooms\":{\"join\":{" + timeline("e", 1, 1) + "}}}");
    start(*temporary);
    // No file will appear to wait for, so the test waits for the sync reply and then for longer
    // than the one-second delay.
    ASSERT_TRUE(waitUntil([&] { return temporary->matrix().nextBatch == QStringLiteral("t1"); }));
    QTimer::singleShot(1200, &settle, &QEventLoop::quit);
    settle.exec();
    temporary->messageCache().waitForDone();
    EXPECT_FALSE(QFileInfo::exists(roomFile(*temporary, QStringLiteral("!e:t"))));
    stop();
}

TEST_F(CacheControlTest, TheRestoreMergesSnapshotsThatReachTheLiveRoomAndRebuildsTheOpenRoomsFeed)
{
    // Used both for seeding and for signing in, because the files are found by session.id().
    const NBCore::AccountSession session = account();
    {
        // Writes to the directory that the workspace reads from, and is gone before the workspace
        // exists.
        MessageCache seed(MessageCache::defaultDirectory());
        NBCore::ChatRoom open = roomWith(5, QStringLiteral("!open:t"));
        seed.save(open, session.id());
        seed.save(roomWith(5, QStringLiteral("!far:t")), session.id());
        seed.waitForDone();
    }
    auto workspace = signedIn(session);
    // Makes !open:t the open room, whose feed has to be rebuilt right after the merge.
    WorkspaceProbe::setSelections(*workspace, QHash<SectionID, QString>{{SectionID::Assistant, QStringLiteral("!open:t")}});
    // The live timelines: the open room still holds the snapshot's newest message, the other does not.
    const QByteArray open = R"("!open:t":{"timeline":{"events":[{"event_id":"$m5","type":"m.room.message","sender":"@bob:t","origin_server_ts":5,"content":{"msgtype":"m.text","body":"m5"}},
        {"event_id":"$m6","type":"m.room.message","sender":"@bob:t","origin_server_ts":6,"content":{"msgtype":"m.text","body":"m6"}}]}})";
    const QByteArray far = R"("!far:t":{"timeline":{"events":[{"event_id":"$m9","type":"m.room.message","sender":"@bob:t","origin_server_ts":9,"content":{"msgtype":"m.text","body":"m9"}}]}})";
    sync.push("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{" + open + "," + far + "}}}");
    int feedChanges = 0;
    QObject::connect(workspace.get(), &Workspace::feedsChanged, [&] { ++feedChanges; });
    start(*workspace);
    // cacheLoaded alone comes too early, as the snapshots are read after it. Six messages, $m1 to
    // $m5 from the snapshot and the live $m6, show that the merge is done.
    ASSERT_TRUE(waitUntil([&] { return workspace->cacheLoaded() && workspace->matrix().rooms.value(QStringLiteral("!open:t")).messages().size() == 6; }));
    // The live $m9 does not reach back to the snapshot's $m5, so none of the five stored messages
    // is added.
    EXPECT_EQ(workspace->matrix().rooms.value(QStringLiteral("!far:t")).messages().size(), 1);
    // The open room's feed shows the merged history at once, not at its next event.
    EXPECT_EQ(workspace->feeds().value(QStringLiteral("!open:t")).lastActivity, 6);
    EXPECT_GT(feedChanges, 0);
    stop();
}

TEST_F(CacheControlTest, AnAccountSignedInWhileTheCacheIsReadReceivesNoneOfTheOldAccountsSnapshots)
{
    const NBCore::AccountSession session = account();
    {
        MessageCache seed(MessageCache::defaultDirectory());
        seed.save(roomWith(5), session.id());
        seed.waitForDone();
    }
    auto workspace = signedIn(session);
    // The live room holds $m5, the snapshot's latest event, so the merge would go through if the
    // change of account did not stop it.
    sync.push(R"({"next_batch":"s1","rooms":{"join":{"!r:t":{"timeline":{"events":[{"event_id":"$m5","type":"m.room.message",)"
              R"("sender":"@bob:t","origin_server_ts":5,"content":{"msgtype":"m.text","body":"m5"}}]}}}}})");
    // The read of the snapshots begins right after the cache is marked loaded.
    QObject::connect(workspace.get(), &Workspace::cacheLoadedChanged, [&] {
        // Switches inside the signal handler, which places the new account between the loaded mark
        // and the arrival of the snapshots.
        if (workspace->cacheLoaded())
            switchAccount(*workspace);
    });
    start(*workspace);
    // Each poll releases a waiting sync request, until the connection of the first account has
    // ended.
    ASSERT_TRUE(waitUntil([&] {
        sync.release();
        return running->isReady();
    }));
    // The background reading has to be over before the check, or a late result would go unseen.
    workspace->messageCache().waitForDone();
    EXPECT_EQ(workspace->session()->userID(), otherAccount().userID());
    // One live message; 5 would mean that the first account's snapshot got in.
    EXPECT_EQ(workspace->matrix().rooms.value(QStringLiteral("!r:t")).messages().size(), 1);
}

TEST_F(CacheControlTest, ClearingTheCacheStartsAnInitialSyncAgain)
{
    auto workspace = signedIn(account());
    // Collects the room count that each connection announces; two connections with one room each
    // are expected.
    QList<int> connected;
    QObject::connect(workspace.get(), &Workspace::matrixConnected, [&](int rooms) { connected.append(rooms); });
    sync.push("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{" + timeline("a", 1, 1) + "}}}");
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return workspace->cacheLoaded(); }));
    // Takes the rooms in memory along with the files, so there is no old state left for a later
    // sync to continue from.
    NBTest::waitFor(workspace->clearMessageCache());
    EXPECT_TRUE(workspace->matrix().rooms.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(workspace->messageCache().directory()));
    // The renewed epoch ends the connection; the next one asks for an initial sync.
    EXPECT_TRUE(waitUntil([&] {
        sync.release();
        return running->isReady();
    }));
    // Index of the first request of the next connection. It is taken after the old connection has
    // ended, so none of its requests can slip in.
    const qsizetype before = sync.requests().size();
    sync.push("{\"next_batch\":\"s9\",\"rooms\":{\"join\":{" + timeline("a", 1, 1) + "}}}");
    start(*workspace);
    ASSERT_TRUE(waitUntil([&] { return workspace->matrix().nextBatch == QStringLiteral("s9"); }));
    const QMap<QString, QString> restarted = queryOf(sync.requests().value(before).target);
    // A timeout of 0 and no since mean an initial sync: the server answers at once and from the
    // current state, not from an earlier position.
    EXPECT_EQ(restarted.value(QStringLiteral("timeout")), QStringLiteral("0"));
    EXPECT_FALSE(restarted.contains(QStringLiteral("since")));
    EXPECT_EQ(connected, (QList<int>{1, 1}));
    stop();
}

} // namespace
