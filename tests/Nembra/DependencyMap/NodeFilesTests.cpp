// The output lists of map nodes against the fixture deployment: one listing at a time, the titles, the
// reload lines and results that come after the account changed.
#include "Nembra/DependencyMap/NodeFiles.h"
#include "tests/Nembra/Workspace/SyncFixture.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

// Drives a NodeFiles model through a signed-in workspace against a local server and reads the
// outcome back as "kind:text" strings. Each test sets the server's replies before it calls
// setTasks or reload, because those start the requests. Results arrive later, so the tests wait on
// the model's loading flag, the server's request count or the rows themselves before checking.
WorkItemRecord task(const QString& key)
{
    return WorkItemRecord(NBTest::jsonObject(
        QStringLiteral(R"({"task_id":"%1","team_id":"t","title":"任务 %1"})").arg(key).toUtf8().constData()));
}

QByteArray listing(const QString& key, const QStringList& names)
{
    QStringList files;
    for (const QString& name : names)
        files.append(QStringLiteral(R"({"name":"%1","size":3})").arg(name));
    // The two-argument arg fills both places in one pass, so a percent marker inside a file name
    // would not be replaced in turn.
    return QStringLiteral(R"({"taskId":"%1","files":[%2]})").arg(key, files.join(u',')).toUtf8();
}

// Member order matters: files is built on the workspace and tester on files, and they are
// destroyed in reverse. The tester checks the model's consistency throughout each test.
class NodeFilesTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    NodeFilesTest() : workspace(signedIn(account(), false)), files(workspace.get()), tester(&files)
    {
        // Default replies of one file per task, named after it; tests override the paths they care
        // about.
        for (const char* key : {"a", "b", "c"})
            server.reply("GET", QByteArray("/api/v1/tasks/") + key + "/files",
                         Reply::json(200, listing(QString::fromLatin1(key), {QStringLiteral("%1.md").arg(key)})));
    }

    QStringList shown() const
    {
        QStringList result;
        for (const NodeFiles::Row& row : files.rows())
            result.append(row.kind + u':' + row.text);
        return result;
    }
    // A timeout is recorded as a failure but leaves only this function, so the calling test
    // carries on to its next line.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !files.loading(); })); }

    std::unique_ptr<Workspace> workspace;
    NodeFiles files;
    QAbstractItemModelTester tester;
};

} // namespace

TEST_F(NodeFilesTest, ListsOneTaskAtATimeAndTitlesSeveralTasks)
{
    server.route("GET", "/api/v1/tasks/a/files", [](const NBFixture::RecordedRequest&) {
        Reply reply = Reply::json(200, listing(QStringLiteral("a"), {QStringLiteral("a.md")}));
        // Long enough that a second request sent alongside the first would show up within the 60
        // ms wait below.
        reply.delay = std::chrono::milliseconds(150);
        return reply;
    });
    files.setTasks({task("a"), task("b")});
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    QTest::qWait(60);
    EXPECT_EQ(server.requestCount(), 1) << "the second listing waits for the first";
    settle();
    // Titles appear because two tasks are listed; the single task further down gets none.
    EXPECT_EQ(shown(), (QStringList{"title:任务 a", "file:a.md", "title:任务 b", "file:b.md"}));

    files.setTasks({task("c")});
    settle();
    EXPECT_EQ(shown(), QStringList{"file:c.md"});
}

TEST_F(NodeFilesTest, AnEmptyListSettlesEmpty)
{
    // Loading has to end without any reply, since no request is made.
    files.setTasks({});
    settle();
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(files.rows().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(NodeFilesTest, AFailedListingOffersAReloadThatReplacesIt)
{
    // Replies are used in order: a server error, a listing that names another task, then the right
    // one.
    server.replies("GET", "/api/v1/tasks/b/files",
                   {Reply::json(500, R"({"error":"boom"})"), Reply::json(200, listing(QStringLiteral("other"), {})),
                    Reply::json(200, listing(QStringLiteral("b"), {QStringLiteral("b.md")}))});
    files.setTasks({task("b")});
    settle();
    EXPECT_EQ(shown(), QStringList{"reload:重新加载 · 任务 b"});
    // The reload line counts as content, so a failed list is not reported as empty.
    EXPECT_FALSE(files.empty());
    // A listing about another task fails too.
    files.reload(task("b").id());
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(5)));
    // The failed reload leaves the same row behind, so there is no change to wait for; the pause
    // gives the reply time to be handled.
    QTest::qWait(100);
    EXPECT_EQ(shown(), QStringList{"reload:重新加载 · 任务 b"});
    files.reload(task("b").id());
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringList{"file:b.md"}; }));
}

TEST_F(NodeFilesTest, AResultAfterTheAccountChangedIsDropped)
{
    server.route("GET", "/api/v1/tasks/a/files", [](const NBFixture::RecordedRequest&) {
        Reply reply = Reply::json(200, listing(QStringLiteral("a"), {QStringLiteral("a.md")}));
        reply.held = true;
        return reply;
    });
    files.setTasks({task("a")});
    // The request must have reached the server before the session is replaced, so that its reply
    // belongs to the earlier session.
    ASSERT_TRUE(waitUntil([&] { return server.waiting("/api/v1/tasks/a/files") == 1; }));
    WorkspaceProbe::setSignedSession(*workspace, LoginSession{account(), std::nullopt});
    server.releaseHeld();
    // Dropping the result still has to clear the loading state, or this wait would time out.
    settle();
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(files.rows().isEmpty());
}
