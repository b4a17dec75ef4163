/*
 * Checks how work files are read, listed and uploaded, against a fixture HTTP server that records
 * what reaches it. A typical test registers canned replies, starts a coroutine through WorkFile,
 * FileListings or Dashboard, runs it to its end with waitFor or errorOf, and then compares the
 * recorded path, query, headers or body with the expected ones. The request count carries over
 * between the steps of a test until clearRequests, and both only() and refusedBeforeAnyRequest()
 * depend on it. Bad names and paths must fail as InvalidResponse with that count still at zero,
 * whereas a single unusable entry inside a good listing is merely skipped.
 */
#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Library/FileListings.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/Attachment.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "tests/Nembra/Workspace/SyncFixture.h"
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/Cancellation.h"
#include "NBCore/JSON/Decoding.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// Stands in front of the file name in the key the server returns for a team upload; displayName()
// has to drop it again.
const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// googletest builds a new instance for each TEST_F, so routes and recorded requests do not leak
// from one test into the next.
class FileRequestTest : public ::testing::Test {
protected:
    FileRequestTest() { NBTest::ensureCoreApplication(); }

    // Both addresses of the account point at the fixture server, so whichever one a request is
    // built from, it lands there. Without a cookie the session has only the bearer token "tok",
    // which team requests then fall back to.
    LoginSession login(std::optional<QString> cookie = std::nullopt) const
    {
        const NBCore::ServerAddress address(server.origin());
        return LoginSession{NBCore::AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@a:x")),
                            std::move(cookie)};
    }

    // Counts since the last clearRequests, so a test that has already sent something must clear
    // first. EXPECT lets the test go on after a wrong count, and value(0) then yields an empty
    // request where indexing an empty list would be out of bounds.
    NBFixture::RecordedRequest only() const
    {
        EXPECT_EQ(server.requestCount(), 1);
        return server.requests().value(0);
    }

    static WorkItemRecord task(const char* json) { return WorkItemRecord(NBTest::jsonObject(json)); }

    // True only if the operation fails with an InvalidResponse and the server has seen nothing
    // since the last clearRequests. One earlier request in the same test makes this false even
    // when the operation itself was refused in time. The task is moved from and cannot be awaited
    // again.
    template <typename T>
    bool refusedBeforeAnyRequest(QCoro::Task<T>&& operation)
    {
        const std::optional<NBCore::APIError> error = NBTest::errorOf<NBCore::APIError>(std::move(operation));
        return error && error->kind() == NBCore::APIError::Kind::InvalidResponse && server.requestCount() == 0;
    }

    // Declared before api, so api is destroyed first, while the server still exists.
    FixtureServer server;
    NBCore::APIClient api;
};

TEST_F(FileRequestTest, EachKindOfFileIsFetchedFromItsOwnEndpoint)
{
    struct Case {
        const char* what;
        WorkFile file;
        // What the session holds, which is not always what goes out: the workflow, personal and
        // chat rows have a cookie and still expect the bearer token.
        std::optional<QString> cookie;
        const char* path;
        // Compared as a whole map, so a parameter too many fails just as a missing one does.
        QMap<QString, QString> query;
        // Which credential goes out: the cookie, else the bearer token.
        bool withCookie;
    };
    // The kind "workflow" is what selects the project endpoint: the plain record has a project_id
    // too, yet it is read from /api/v1/tasks/t1/files.
    const WorkItemRecord node = task(R"({"task_id": "n1", "team_id": "alpha", "project_id": "p1", "task_kind": "workflow"})");
    const WorkItemRecord plain = task(R"({"task_id": "t1", "team_id": "alpha", "project_id": "p1"})");
    // Without a team_id the team parameter must be left out altogether, not sent empty.
    const WorkItemRecord teamless = task(R"({"task_id": "t2"})");
    const QString cookie = QStringLiteral("nb_dash_sess=c1");
    const Case cases[] = {
        {"workflow node output", {.source = WorkFile::Task{node, {}}, .path = QStringLiteral("out/a b.md")}, cookie,
         "/api/v1/projects/p1/tasks/n1/artifact", {{"path", "out/a b.md"}, {"team", "alpha"}}, false},
        {"plain task output", {.source = WorkFile::Task{plain, NBTest::jsonObject(R"({"artifactId": "a7", "version": "2"})")},
                               .path = QStringLiteral("r.csv")},
         std::nullopt, "/api/v1/tasks/t1/files", {{"artifactId", "a7"}, {"team", "alpha"}, {"version", "2"}}, false},
        {"plain output with a name only", {.source = WorkFile::Task{teamless, NBTest::jsonObject(R"({"name": "r.csv", "version": 3})")},
                                           .path = QStringLiteral("r.csv")},
         std::nullopt, "/api/v1/tasks/t2/files", {{"name", "r.csv"}}, false},
        {"personal file", {.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("docs/报告.pdf")},
         cookie, "/api/v1/humans/Alice/files/docs/报告.pdf", {}, false},
        {"team file with a cookie", {.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("docs/a.txt")},
         cookie, "/dashboard/api/nembra/collaboration-files/", {{"key", "docs/a.txt"}, {"team", "beta"}}, true},
        {"team file without one", {.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("a.txt")},
         std::nullopt, "/dashboard/api/nembra/collaboration-files/", {{"key", "a.txt"}, {"team", "beta"}}, false},
        {"chat attachment", {.source = WorkFile::Media{QStringLiteral("mxc://hs.example/m1")}, .path = QStringLiteral("p.png")},
         cookie, "/_matrix/client/v1/media/download/hs.example/m1", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // only() expects exactly one request, so those of the previous row have to go first.
        server.clearRequests();
        // The wildcard answers any GET, so a wrong endpoint shows up below as a path mismatch that
        // prints both paths, not as a failed read.
        server.route("GET", "/*", [](const NBFixture::RecordedRequest&) { return Reply::text(200, "bytes"); });
        EXPECT_EQ(NBTest::waitFor(c.file.read(login(c.cookie), 100)), QByteArray("bytes"));
        const NBFixture::RecordedRequest request = only();
        EXPECT_EQ(QString::fromUtf8(request.path), QString::fromUtf8(c.path));
        QMap<QString, QString> expected;
        for (auto it = c.query.cbegin(); it != c.query.cend(); ++it)
            expected.insert(it.key(), it.value());
        EXPECT_EQ(NBTest::queryOf(request.target), expected);
        if (c.withCookie) {
            // The two credentials exclude each other: a request with the cookie must not reveal
            // the bearer token, nor the other way round.
            EXPECT_EQ(request.header("Cookie"), c.cookie->toUtf8());
            EXPECT_FALSE(request.header("Authorization").has_value());
        } else {
            EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok"));
            EXPECT_FALSE(request.header("Cookie").has_value());
        }
    }
}

TEST_F(FileRequestTest, UnusableFilesSendNothing)
{
    // One reason for refusal per row: a directory has no bytes to read, a path climbs out with
    // "..", an owner is "..", an owner is ".", a team id contains a slash, a path is absolute, a
    // media address is not mxc, and a media address has a ".." segment.
    const QList<WorkFile> files{
        {.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("docs/"), .directory = true},
        {.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("a/../../secret")},
        {.source = WorkFile::Personal{QStringLiteral("..")}, .path = QStringLiteral("a.txt")},
        {.source = WorkFile::Personal{QStringLiteral(".")}, .path = QStringLiteral("a.txt")},
        {.source = WorkFile::Team{QStringLiteral("be/ta")}, .path = QStringLiteral("a.txt")},
        {.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("/etc/passwd")},
        {.source = WorkFile::Media{QStringLiteral("https://hs/m1")}, .path = QStringLiteral("a.png")},
        {.source = WorkFile::Media{QStringLiteral("mxc://hs/../m1")}, .path = QStringLiteral("a.png")},
    };
    for (const WorkFile& file : files) {
        // Read once with a cap of 10 bytes and once with none, so the check has to hold for both
        // forms. The count is not cleared in this test, so one request that slips out fails every
        // later expectation as well.
        EXPECT_TRUE(refusedBeforeAnyRequest(file.read(login(), 10))) << file.id().toStdString();
        EXPECT_TRUE(refusedBeforeAnyRequest(file.read(login()))) << file.id().toStdString();
    }
    EXPECT_TRUE(refusedBeforeAnyRequest(FileListings::personalFiles(api, login().account, QStringLiteral(".."))));
    EXPECT_TRUE(refusedBeforeAnyRequest(FileListings::personalFiles(api, login().account, QStringLiteral("a/b"))));
    // A prefix has to be made of real segments and end in a slash: "docs" lacks the slash, "../"
    // climbs, and "/" and "a//" contain an empty segment. The empty prefix is not among them
    // because it stands for the top folder.
    for (const QString& prefix : {QStringLiteral("docs"), QStringLiteral("../"), QStringLiteral("/"), QStringLiteral("a//")})
        EXPECT_TRUE(refusedBeforeAnyRequest(Dashboard::folder(login(), QStringLiteral("beta"), prefix)))
            << prefix.toStdString();
    EXPECT_TRUE(refusedBeforeAnyRequest(Dashboard::folder(login(), QStringLiteral("be/ta"), QString())));
    // The fourth argument is the team title, which the root in the reply is compared with; it is
    // checked like a name even though it is not part of the query.
    EXPECT_TRUE(refusedBeforeAnyRequest(Dashboard::folder(login(), QStringLiteral("beta"), QString(), QStringLiteral(".."))));
}

TEST_F(FileRequestTest, ATaskOutputWithADotOrEmptyIdSendsNothing)
{
    // These ids become path segments. Under the usual URL rules a ".." removes the segment before
    // it, so /api/v1/tasks/../files would turn into /api/v1/files, another endpoint; an empty id
    // would leave /api/v1/tasks//files. The first three records take the plain task path, the last
    // two the workflow path, where project and task id both count.
    const char* records[] = {
        R"({"task_id": ".."})",
        R"({"task_id": "."})",
        R"({"task_id": ""})",
        R"({"task_id": "n1", "project_id": "..", "task_kind": "workflow"})",
        R"({"task_id": "", "project_id": "p1", "task_kind": "workflow"})",
    };
    for (const char* json : records) {
        const WorkFile file{.source = WorkFile::Task{task(json), {}}, .path = QStringLiteral("r.csv")};
        for (const std::optional<qint64> limit : {std::optional<qint64>(10), std::optional<qint64>()}) {
            const std::optional<NBCore::APIError> error = NBTest::errorOf<NBCore::APIError>(file.read(login(), limit));
            // Fatal, because the next check dereferences the optional.
            ASSERT_TRUE(error.has_value()) << json;
            // A record the client cannot use, as any other unusable reply of the library reads.
            EXPECT_EQ(error->kind(), NBCore::APIError::Kind::InvalidResponse) << json;
        }
    }
    // Checked once for all ten reads, five records with two limits each.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FileRequestTest, ACappedReadStopsOnceTheLimitIsPassed)
{
    // 64 << 20 is 67108864 bytes, 64 times the cap of 1 << 20 used for the read.
    server.reply("GET", "/api/v1/humans/Alice/files/big.bin", Reply::repeated(200, QByteArray(4096, 'x'), 64 << 20));
    const WorkFile file{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("big.bin")};
    EXPECT_TRUE(NBTest::errorOf<Dashboard::ReadTooLarge>(file.read(login(), 1 << 20)).has_value());
    // Chunked: no length is announced, so only the stream tells.
    Reply chunked = Reply::text(200, QByteArray(300000, 'y'));
    // 300000 bytes against a cap of 100000: the reader has to count what arrives, since no header
    // can warn it.
    chunked.fault = Reply::Fault::Chunked;
    server.reply("GET", "/api/v1/humans/Alice/files/big.bin", chunked);
    EXPECT_TRUE(NBTest::errorOf<Dashboard::ReadTooLarge>(file.read(login(), 100000)).has_value());
    server.reply("GET", "/api/v1/humans/Alice/files/big.bin", chunked);
    // The cap is inclusive: a body of exactly 300000 bytes passes a limit of 300000.
    EXPECT_EQ(NBTest::waitFor(file.read(login(), 300000)).size(), 300000);
}

TEST_F(FileRequestTest, ALengthAnnouncedPastTheCapIsRefusedBeforeTheBodyComes)
{
    // The reply announces 64 MiB, sends one block and then stalls: only a refusal at the headers ends it.
    Reply stalled = Reply::repeated(200, QByteArray(4096, 'x'), 64 << 20);
    stalled.fault = Reply::Fault::Stalled;
    server.reply("GET", "/api/v1/humans/Alice/files/big.bin", stalled);
    const WorkFile file{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("big.bin")};
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(NBTest::errorOf<Dashboard::ReadTooLarge>(file.read(login(), 1 << 20)).has_value());
    // The error type alone would not show when the refusal came. The time bound does, in
    // milliseconds: waiting for the rest of the stalled body would run past it.
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST_F(FileRequestTest, AWholeReadLeavesNoTemporaryFileBehind)
{
    // Counts the files matching the download name pattern in the system's temporary directory.
    const auto leftovers = [] {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("NembraDownload-*")}, QDir::Files).size();
    };
    // Taken before the first read and used as the baseline, because the directory may already
    // contain such files from elsewhere; comparing with zero would then fail for no reason.
    const qsizetype before = leftovers();
    const WorkFile file{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("a.bin")};
    server.reply("GET", "/api/v1/humans/Alice/files/a.bin", Reply::text(200, "whole"));
    EXPECT_EQ(NBTest::waitFor(file.read(login())), QByteArray("whole"));
    EXPECT_EQ(leftovers(), before);

    // The failing read must clean up too, not just the one that returns its bytes.
    server.reply("GET", "/api/v1/humans/Alice/files/a.bin", Reply::json(404, R"({"error":"gone"})"));
    EXPECT_TRUE(NBTest::errorOf<NBCore::APIError>(file.read(login())).has_value());
    EXPECT_EQ(leftovers(), before);

    const auto cancelled = std::make_shared<ConnectionToken>(ConnectionKey{});
    server.reply("GET", "/api/v1/humans/Alice/files/a.bin", Reply::text(200, "late"));
    // A QCoro task starts running when it is called, so the read is already under way when the
    // token is cancelled on the next line.
    QCoro::Task<QByteArray> reading = file.read(login(), std::nullopt, cancelled);
    cancelled->cancel();
    // Cancellation has to surface as its own exception, neither as the bytes "late" nor as an
    // APIError.
    EXPECT_THROW(NBTest::waitFor(std::move(reading)), Cancelled);
    EXPECT_EQ(leftovers(), before);
}

TEST_F(FileRequestTest, PersonalPagesFollowTheCursorAndStopOnARepeat)
{
    server.route("GET", "/api/v1/humans/Alice/files", [](const NBFixture::RecordedRequest& request) {
        // Missing on the first request, which gives an empty string here.
        const QString cursor = NBTest::queryOf(request.target).value(QStringLiteral("cursor"));
        // A, B, A, B, ...: a cycle of two.
        const QByteArray next = cursor == u"A" ? "B" : "A";
        // Traced: no cursor gives first.txt and next key A, cursor A gives A.txt and next key B,
        // cursor B gives B.txt and next key A. A has been asked for already, so the listing must
        // end after three requests.
        const QByteArray name = cursor.isEmpty() ? "first" : cursor.toUtf8();
        return Reply::json(200, R"({"entries": [{"path": "files/)" + name + R"(.txt", "size": 3, "updatedAt": "d"},
                                                {"path": "files/"}, {"path": "other/x.txt"}, {"path": "files/a/../b"},
                                                {"path": "files/s.txt", "size": "12"}, 7],
                                    "nextKey": ")" + next + R"("})");
    });
    const QList<WorkFile> files = NBTest::waitFor(FileListings::personalFiles(api, login().account, QStringLiteral("Alice")));
    QStringList paths;
    for (const WorkFile& file : files)
        paths.append(file.path + u':' + QString::number(file.size));
    // Two rows survive from each page. Dropped are the bare "files/", the path outside "files/",
    // the one with ".." and the number 7. A size given as the string "12" reads as 0. s.txt comes
    // back on every page and is kept three times, so rows are not merged by path.
    EXPECT_EQ(paths, (QStringList{"first.txt:3", "s.txt:0", "A.txt:3", "s.txt:0", "B.txt:3", "s.txt:0"}));
    QStringList cursors;
    for (const NBFixture::RecordedRequest& request : server.requests()) {
        const QMap<QString, QString> query = NBTest::queryOf(request.target);
        EXPECT_EQ(query.value(QStringLiteral("recursive")), QStringLiteral("1"));
        // The default "-" marks a request without a cursor, which an empty string could not tell
        // from an empty one.
        cursors.append(query.value(QStringLiteral("cursor"), QStringLiteral("-")));
    }
    EXPECT_EQ(cursors, (QStringList{"-", "A", "B"}));
    // The leading "files/" of the server's path is gone from both path and id.
    EXPECT_EQ(files.first().id(), QStringLiteral("personal/Alice/first.txt"));

    // A body that is not JSON is a DecodeError, a different type from the APIError that a refused
    // name gives.
    server.reply("GET", "/api/v1/humans/Alice/files", Reply::text(200, "not json"));
    EXPECT_TRUE(NBTest::errorOf<NBCore::DecodeError>(FileListings::personalFiles(api, login().account, QStringLiteral("Alice"))));
}

TEST_F(FileRequestTest, ACancelledPersonalListingReturnsThePagesAlreadyRead)
{
    server.route("GET", "/api/v1/humans/Alice/files", [](const NBFixture::RecordedRequest& request) {
        if (NBTest::queryOf(request.target).contains(QStringLiteral("cursor"))) {
            Reply second = Reply::json(200, R"({"entries": [{"path": "files/second.txt"}]})");
            // Keeps the second page from being answered, so the listing is certain to be between
            // pages when it is cancelled.
            second.held = true;
            return second;
        }
        return Reply::json(200, R"({"entries": [{"path": "files/first.txt", "size": 3}], "nextKey": "B"})");
    });
    const auto cancel = std::make_shared<NBCore::Cancellation>();
    QCoro::Task<QList<WorkFile>> listing = FileListings::personalFiles(api, login().account, QStringLiteral("Alice"), cancel);
    // Once the server is waiting on the second request, the first page has been read: its next key
    // is what caused that request. Cancelling earlier could catch the listing with no rows at all.
    ASSERT_TRUE(NBTest::waitUntil([&] { return server.waiting("/api/v1/humans/Alice/files") == 1; }));
    cancel->cancel();
    // Cancelling ends the listing normally with a shorter list, unlike a cancelled file read,
    // which throws.
    const QList<WorkFile> files = NBTest::waitFor(std::move(listing));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().path, QStringLiteral("first.txt"));

    // Cancelled before it starts: nothing is asked and nothing is listed.
    server.clearRequests();
    // Passes the same Cancellation again, which is still cancelled.
    EXPECT_TRUE(NBTest::waitFor(FileListings::personalFiles(api, login().account, QStringLiteral("Alice"), cancel)).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    // Any other failure of a later page still drops the pages before it.
    server.route("GET", "/api/v1/humans/Alice/files", [](const NBFixture::RecordedRequest& request) {
        if (NBTest::queryOf(request.target).contains(QStringLiteral("cursor")))
            return Reply::json(500, R"({"error": "boom"})");
        return Reply::json(200, R"({"entries": [{"path": "files/first.txt"}], "nextKey": "B"})");
    });
    // A 500 on the second page must not look like a complete listing of one file, so the caller
    // gets the error and no rows.
    EXPECT_TRUE(NBTest::errorOf<NBCore::APIError>(FileListings::personalFiles(api, login().account, QStringLiteral("Alice"))));
}

TEST_F(FileRequestTest, ATeamFolderOfThreeThousandEntriesIsListed)
{
    // About 170 bytes an entry: half a megabyte, past the cap of a small reply.
    QByteArray objects;
    // The number is padded to four digits, so entry 7 is named 0007, and the sizes run from 1000
    // to 3999. The last row can therefore be checked by both name and size.
    for (int i = 0; i < 3000; ++i) {
        if (i > 0)
            objects += ',';
        objects += QStringLiteral(R"({"key": "docs/季度报告-%1.pdf", "size": %2, "lastModified": "2024-05-01T10:00:00Z", "etag": "0123456789abcdef0123456789abcdef"})")
                       .arg(i, 4, 10, QLatin1Char('0'))
                       .arg(1000 + i)
                       .toUtf8();
    }
    server.reply("GET", "/dashboard/api/nembra/collaboration-files/",
                 Reply::json(200, R"({"root": "teams/beta/shared/", "objects": [)" + objects + "]}"));
    const QList<WorkFile> rows = NBTest::waitFor(Dashboard::folder(login(), QStringLiteral("beta"), QStringLiteral("docs/")));
    // Fatal, because last() needs a list that is not empty.
    ASSERT_EQ(rows.size(), 3000);
    EXPECT_EQ(rows.last().path, QStringLiteral("docs/季度报告-2999.pdf"));
    EXPECT_EQ(rows.last().size, 3999);
}

TEST_F(FileRequestTest, ATeamFolderKeepsItsDirectChildrenOnly)
{
    // Kept are direct children of docs/. A directory needs both isPrefix and a trailing slash, so
    // docs/b/ and docs/x each miss one half. The placeholders .keep and .nembra-keep are dropped
    // by exact name, which lets .keep2 and big.keep through. Deeper keys such as docs/a/b.txt and
    // docs/listed/.keep are dropped and create no directory row of their own.
    server.reply("GET", "/dashboard/api/nembra/collaboration-files/", Reply::json(200, R"({
        "root": "teams/Beta Team/shared/",
        "objects": [
            {"key": "docs/a/", "isPrefix": true},
            {"key": "docs/a/b.txt", "size": 4},
            {"key": "docs/b/"},
            {"key": "docs/x", "isPrefix": true},
            {"key": "other/y.txt", "size": 4},
            {"key": "docs/.keep", "size": 0},
            {"key": "docs/.nembra-keep"},
            {"key": "docs/.keep2", "size": 0},
            {"key": "docs/big.keep", "size": 0},
            {"key": "docs/listed/.keep", "size": 0},
            {"key": "docs/r.txt", "size": "12", "lastModified": "2024-05-01T10:00:00Z"},
            {"key": "docs/s.txt", "size": 12.5},
            {"key": "docs/t.txt", "size": 9},
            "junk"
        ]})"));
    // The id "beta" goes into the query, while the title "Beta Team" is what the root in the reply
    // must contain.
    const QList<WorkFile> rows =
        NBTest::waitFor(Dashboard::folder(login(QStringLiteral("nb_dash_sess=c1")), QStringLiteral("beta"),
                                          QStringLiteral("docs/"), QStringLiteral("Beta Team")));
    QStringList seen;
    for (const WorkFile& row : rows)
        seen.append(row.path + (row.directory ? QStringLiteral(" dir") : QStringLiteral(" ") + QString::number(row.size)));
    // Sizes that are not whole numbers, here the string "12" and 12.5, become 0 and the row stays.
    // The order is the server's.
    EXPECT_EQ(seen, (QStringList{"docs/a/ dir", "docs/.keep2 0", "docs/big.keep 0", "docs/r.txt 0", "docs/s.txt 0", "docs/t.txt 9"}));
    EXPECT_EQ(rows.at(3).date, QStringLiteral("2024-05-01T10:00:00Z"));
    // name() leaves out the parent folder and the trailing slash.
    EXPECT_EQ(rows.at(0).name(), QStringLiteral("a"));
    const NBFixture::RecordedRequest request = only();
    EXPECT_EQ(NBTest::queryOf(request.target),
              (QMap<QString, QString>{{"prefix", "docs/"}, {"team", "beta"}}));
    EXPECT_EQ(request.header("Cookie"), QByteArray("nb_dash_sess=c1"));
    EXPECT_FALSE(request.header("Authorization").has_value());

    // The root must name this team: with no title, the team id.
    for (const char* body : {R"({"root": "teams/other/shared/", "objects": []})", R"({"root": "teams/beta/shared/"})",
                             R"({"root": "teams/beta/shared/", "objects": {}})"}) {
        // Each body comes with status 200 and is still refused: the root of another team, no
        // objects at all, and objects that are not an array. Returning an empty list would make
        // these look like an empty folder.
        server.reply("GET", "/dashboard/api/nembra/collaboration-files/", Reply::json(200, body));
        const auto error = NBTest::errorOf<NBCore::APIError>(Dashboard::folder(login(), QStringLiteral("beta"), QString()));
        ASSERT_TRUE(error.has_value()) << body;
        EXPECT_EQ(error->kind(), NBCore::APIError::Kind::InvalidResponse) << body;
    }
    server.reply("GET", "/dashboard/api/nembra/collaboration-files/",
                 Reply::json(200, R"({"root": "teams/beta/shared/", "objects": [{"key": "top.txt", "size": 1}]})"));
    // An empty prefix lists the top of the team's folder, where top.txt is a direct child.
    EXPECT_EQ(NBTest::waitFor(Dashboard::folder(login(), QStringLiteral("beta"), QString())).size(), 1);
    // Several requests have been recorded by now, so only() would fail; the last one is looked at
    // directly.
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer tok"));
}

TEST_F(FileRequestTest, OutputListingsMustNameTheirTask)
{
    const WorkItemRecord plain = task(R"({"task_id": "t1", "team_id": "alpha", "project_id": "p1", "created_at": "2024-01-01"})");
    // The second entry has no updatedAt, so it takes the task's created_at as its date, and its
    // size "5" reads as 0. The number 3 is skipped.
    server.reply("GET", "/api/v1/tasks/t1/files", Reply::json(200, R"({"taskId": "t1", "files": [
        {"name": "r.csv", "size": 10, "updatedAt": "2024-02-02", "artifactId": "a1"},
        {"name": "n.txt", "size": "5"}, 3]})"));
    const QList<WorkFile> files = NBTest::waitFor(FileListings::outputs(api, login().account, plain));
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].date, QStringLiteral("2024-02-02"));
    EXPECT_EQ(files[1].date, QStringLiteral("2024-01-01"));
    EXPECT_EQ(files[1].size, 0);
    // The id joins team, project, task and artifact id in front of the name, so equal names from
    // different tasks stay apart. The empty part before r.csv keeps its place.
    EXPECT_EQ(files[0].id(), QStringLiteral("alpha/p1/t1/a1//r.csv"));
    EXPECT_EQ(NBTest::queryOf(only().target), (QMap<QString, QString>{{"team", "alpha"}}));

    // The reply names t9 while t1 was asked for, so the whole listing is refused and r.csv is not
    // attributed to the wrong task.
    server.reply("GET", "/api/v1/tasks/t1/files", Reply::json(200, R"({"taskId": "t9", "files": [{"name": "r.csv"}]})"));
    EXPECT_TRUE(NBTest::errorOf<NBCore::APIError>(FileListings::outputs(api, login().account, plain)).has_value());

    server.clearRequests();
    // A workflow task is listed from its own record, without a request. out/r.md appears as
    // result_path and again among the deliverables but gives one row; the empty string and the
    // number 4 are dropped, which leaves two.
    const WorkItemRecord node = task(R"({"task_id": "n1", "project_id": "p1", "task_kind": "workflow",
        "result_path": "out/r.md", "deliverables": ["out/r.md", "out/s.csv", "", 4], "updated_at": "2024-03-03"})");
    const QList<WorkFile> delivered = NBTest::waitFor(FileListings::outputs(api, login().account, node));
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered[1].path, QStringLiteral("out/s.csv"));
    EXPECT_EQ(delivered[0].date, QStringLiteral("2024-03-03"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FileRequestTest, CopiesUploadToTheirStorageAndPassRefusalsOn)
{
    const QByteArray bytes = "hello";
    const WorkFile personalTarget{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("任务文件/P-r.txt"), .size = 5};
    // The reply repeats the path with "files/" in front; the stored file must come back with that
    // removed, equal to the target's path.
    server.reply("PUT", "/api/v1/humans/Alice/files/任务文件/P-r.txt",
                 Reply::json(200, R"({"path": "files/任务文件/P-r.txt", "size": 5})"));
    const auto progress = std::make_shared<UploadProgress>();
    // The session is given a cookie on purpose: personal storage has to ignore it and use the
    // bearer token.
    const WorkFile stored = NBTest::waitFor(personalTarget.uploadCopy(bytes, login(QStringLiteral("nb_dash_sess=c1")), progress));
    EXPECT_EQ(stored.path, personalTarget.path);
    NBFixture::RecordedRequest request = only();
    EXPECT_EQ(request.body, bytes);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_FALSE(request.header("Cookie").has_value());
    // The total is the length of the content, 5 bytes for "hello".
    EXPECT_EQ(progress->total, 5);

    // Needed because only() is called again for the team upload.
    server.clearRequests();
    // The path is split at its last slash: the folder, slash included, goes into the prefix
    // parameter and r.txt becomes the file name of the multipart part.
    const WorkFile teamTarget{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("聊天附件/r.txt"), .size = 5};
    server.reply("POST", "/dashboard/api/nembra/collaboration-files/",
                 Reply::json(200, QStringLiteral(R"({"key": "聊天附件/%1-r.txt"})").arg(uuid).toUtf8()));
    const WorkFile copied = NBTest::waitFor(teamTarget.uploadCopy(bytes, login(QStringLiteral("nb_dash_sess=c1"))));
    EXPECT_EQ(copied.displayName(), QStringLiteral("r.txt"));
    request = only();
    EXPECT_EQ(NBTest::queryOf(request.target), (QMap<QString, QString>{{"prefix", "聊天附件/"}, {"team", "beta"}}));
    const QByteArray type = request.header("Content-Type").value_or(QByteArray());
    // Fatal, because the boundary is cut out by position below.
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
    // 30 is the length of the header text just matched, so what remains is the boundary, expected
    // to be as long as the uuid constant: 32 digits and 4 hyphens.
    const QByteArray boundary = type.mid(30);
    EXPECT_EQ(boundary.size(), 36);
    // The bytes of the body are the golden file's; here the server must read one file part from them.
    ASSERT_EQ(request.parts.size(), 1);
    EXPECT_EQ(request.parts[0].name, QByteArray("file"));
    EXPECT_EQ(request.parts[0].filename, QByteArray("r.txt"));
    EXPECT_EQ(request.parts[0].contentType, QByteArray("application/octet-stream"));
    EXPECT_EQ(request.parts[0].content, bytes);
    EXPECT_EQ(request.header("Cookie"), QByteArray("nb_dash_sess=c1"));

    // The server's status has to reach the caller unchanged, so that a 403 can be told from other
    // failures.
    server.reply("POST", "/dashboard/api/nembra/collaboration-files/", Reply::json(403, R"({"error": "no"})"));
    const auto refusal = NBTest::errorOf<NBCore::APIError>(teamTarget.uploadCopy(bytes, login()));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status(), 403);
    // A 200 alone does not confirm a team upload. This key is the plain target path without a uuid
    // before the name, and it is refused, unlike the key in the successful upload above.
    server.reply("POST", "/dashboard/api/nembra/collaboration-files/", Reply::json(200, R"({"key": "聊天附件/r.txt"})"));
    const auto unconfirmed = NBTest::errorOf<NBCore::APIError>(teamTarget.uploadCopy(bytes, login()));
    ASSERT_TRUE(unconfirmed.has_value());
    EXPECT_EQ(unconfirmed->kind(), NBCore::APIError::Kind::InvalidResponse);

    // refusedBeforeAnyRequest() wants a count of zero, and the uploads above have been recorded.
    server.clearRequests();
    const WorkFile unsafe{.source = WorkFile::Team{QStringLiteral("be/ta")}, .path = QStringLiteral("r.txt")};
    EXPECT_TRUE(refusedBeforeAnyRequest(unsafe.uploadCopy(bytes, login())));
    // Uploads apply the same name checks as reads, for team ids with a slash and for owners named
    // "..", before any bytes leave.
    const WorkFile climbing{.source = WorkFile::Personal{QStringLiteral("..")}, .path = QStringLiteral("r.txt")};
    EXPECT_TRUE(refusedBeforeAnyRequest(climbing.uploadCopy(bytes, login())));
}

} // namespace
