/*
 * Runs the task output and file requests against a local fixture server and checks both what they
 * return and what they sent. A test sets a reply for a path, waits for the request, then reads the
 * recorded target and headers. Setting a reply again for the same path replaces the earlier one,
 * so the order of these steps matters. Failures are examined through apiErrorOf, which turns a
 * thrown APIError into a value.
 */
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Files/FileBytes.h"
#include "NBCore/Tasks/TaskOutputRequests.h"
#include "NBCore/Tasks/TaskSnapshot.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// Waits for a request that is meant to fail. Success or some other standard exception marks the
// test as failed and yields nothing, but does not stop the caller, which has to check the result
// before using it.
template <typename T>
std::optional<APIError> apiErrorOf(QCoro::Task<T>&& task)
{
    try {
        NBTest::waitFor(std::move(task));
        ADD_FAILURE() << "the request succeeded";
    } catch (const APIError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
}

// The team has three forms worth testing: absent, empty and named. Just the named one shows up in
// the query.
BoardTask boardTask(std::optional<QString> team)
{
    return BoardTask{"t/p/T", "T", "p", std::move(team), "", "", "", unassignedText(), std::nullopt, std::nullopt};
}

} // namespace

// `server` is declared before `account` because the account's addresses are built from
// server.origin() when the fixture is constructed.
class TaskOutputRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    // For calls expected to succeed: an error is thrown out of here and fails the test. With
    // `pending` set, a 404 counts as a node that has no files yet and gives an empty list.
    QList<WorkspaceFile> nodeOutputs(const BoardTask& task, const QString& id, bool pending)
    {
        return NBTest::waitFor(TaskOutputs::nodeOutputs(client, account, task, id, pending));
    }

    FixtureServer server;
    APIClient client;
    AccountSession account{ServerAddress(server.origin() + "/hs"), ServerAddress(server.origin()), "secret", "@a:hs"};
};

TEST_F(TaskOutputRequests, DetailAddressesTheTaskOrItsNode)
{
    // Replies are set by path alone; the query is checked later on the recorded target.
    server.reply("GET", "/api/v1/tasks/T", Reply::json(200, R"({"task": {"id": "T", "team": "t"}})"));
    server.reply("GET", "/api/v1/tasks/N/trace", Reply::json(200, R"({"task": {"id": "N"}})"));
    const TaskSnapshot snapshot = NBTest::waitFor(TaskOutputs::detail<TaskSnapshot>(client, account, boardTask(QString())));
    EXPECT_EQ(snapshot.task.id, QStringLiteral("T"));
    // With a node id the path names the node N in place of the task T, while the team still comes
    // from the board task.
    NBTest::waitFor(TaskOutputs::detail<TaskSnapshot>(client, account, boardTask("t"), QStringLiteral("trace"),
                                                      QStringLiteral("N")));
    NBTest::waitFor(TaskOutputs::detail<TaskSnapshot>(client, account, boardTask(std::nullopt)));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    // Stops the test if a request is missing, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/tasks/T");  // an empty team sends no query
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[1].target, "/api/v1/tasks/N/trace?team=t");
    EXPECT_EQ(requests[2].target, "/api/v1/tasks/T");

    // The status is 200, so the request itself succeeds, but a task without an id cannot be
    // decoded and a DecodeError is thrown instead of an APIError.
    server.reply("GET", "/api/v1/tasks/T", Reply::json(200, R"({"task": {"title": "no id"}})"));
    EXPECT_THROW(NBTest::waitFor(TaskOutputs::detail<TaskSnapshot>(client, account, boardTask("t"))), DecodeError);
}

TEST_F(TaskOutputRequests, NodeOutputs)
{
    // The first file has neither a taskId nor a kind and is kept as an output of N, the second is
    // dropped as an input, and the third is kept.
    server.reply("GET", "/api/v1/tasks/N/files",
                 Reply::json(200, R"({"taskId": "N", "files": [
                     {"name": "out/a.md", "artifactId": "x", "version": "v", "size": 3},
                     {"taskId": "N", "name": "in.csv", "kind": "input"},
                     {"taskId": "N", "name": "a.md", "kind": "output"}]})"));
    const QList<WorkspaceFile> files = nodeOutputs(boardTask("t"), "N", false);
    ASSERT_EQ(files.size(), 2);
    // The source is completed from the request: N is the node asked for and "t" the board task's
    // team, as the entry itself carries neither.
    EXPECT_EQ(files[0], WorkspaceFile("out/a.md", WorkspaceFile::ArtifactSource{"N", QStringLiteral("t"),
                                                                                QStringLiteral("x"), QStringLiteral("v")},
                                      3));
    EXPECT_EQ(files[1].name, QStringLiteral("a.md"));
    EXPECT_EQ(server.requests().first().target, "/api/v1/tasks/N/files?team=t");

    // A reply without a "files" list counts as no files, not as an error.
    server.reply("GET", "/api/v1/tasks/N/files", Reply::json(200, "{}"));
    EXPECT_TRUE(nodeOutputs(boardTask("t"), "N", false).isEmpty());

    // A listing of another task, or holding another task's file, is not this node's.
    for (const char* body : {R"({"taskId": "M", "files": []})", R"({"files": [{"taskId": "M", "name": "a"}]})"}) {
        server.reply("GET", "/api/v1/tasks/N/files", Reply::json(200, body));
        // `pending` is true here to show that it does not excuse a wrong answer: the first body
        // names another task at the top, the second only inside an entry.
        const auto error = apiErrorOf(TaskOutputs::nodeOutputs(client, account, boardTask("t"), "N", true));
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), APIError::Kind::InvalidResponse) << body;
    }

    server.reply("GET", "/api/v1/tasks/N/files", Reply::json(404, R"({"message": "no such task"})"));
    // The same 404 is read twice: as an empty list while the node is pending, and as an error once
    // it is not.
    EXPECT_TRUE(nodeOutputs(boardTask("t"), "N", true).isEmpty());
    const auto notFound = apiErrorOf(TaskOutputs::nodeOutputs(client, account, boardTask("t"), "N", false));
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->status(), 404);
    // Leniency for a pending node ends at 404; a server error still comes through.
    server.reply("GET", "/api/v1/tasks/N/files", Reply::json(500, "{}"));
    EXPECT_EQ(apiErrorOf(TaskOutputs::nodeOutputs(client, account, boardTask("t"), "N", true))->status(), 500);
}

TEST_F(TaskOutputRequests, FileBytesFromTheController)
{
    server.reply("GET", "/api/v1/tasks/T/files", Reply::text(200, "artifact bytes", "application/octet-stream"));
    // The fixture path is written unescaped, while the request must arrive percent-encoded, as the
    // target check further down shows.
    server.reply("GET", "/api/v1/humans/@o:hs/files/x/a b.txt", Reply::text(200, "personal"));
    // The artifact id is absent and the version is set, so the query must carry the version and
    // leave the artifact out.
    const WorkspaceFile artifact("dir/a.md", WorkspaceFile::ArtifactSource{"T", QStringLiteral("t"), std::nullopt,
                                                                           QStringLiteral("v1")},
                                 std::nullopt);
    EXPECT_EQ(NBTest::waitFor(FileBytes::data(client, account, artifact)), "artifact bytes");
    const WorkspaceFile personal("a b.txt", WorkspaceFile::PersonalSource{"@o:hs", {"x"}}, std::nullopt);
    EXPECT_EQ(NBTest::waitFor(FileBytes::data(client, account, personal)), "personal");

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The slash in the name is sent as %2F because the name is a query value here. For a personal
    // file the folder and name are separate path segments, so the slash between them stays.
    EXPECT_EQ(requests[0].target, "/api/v1/tasks/T/files?name=dir%2Fa.md&team=t&version=v1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[1].target, "/api/v1/humans/%40o%3Ahs/files/x/a%20b.txt");

    server.reply("GET", "/api/v1/tasks/T/files", Reply::text(403, "nope"));
    const auto refused = apiErrorOf(FileBytes::data(client, account, artifact));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 403);
    // The message comes from the status code and not from the body, which said "nope".
    EXPECT_EQ(refused->message(), reasonPhrase(403));
}

// Each address has one defect that could change which resource a URL points to, or leave it
// without one, and must be refused with InvalidAddress.
TEST_F(TaskOutputRequests, UnsafeSegmentsAreRefusedBeforeSending)
{
    const WorkspaceFile files[] = {
        WorkspaceFile("a.txt", WorkspaceFile::PersonalSource{"@o:hs", {"x", ""}}, std::nullopt),
        WorkspaceFile("..", WorkspaceFile::PersonalSource{"@o:hs", {}}, std::nullopt),
        WorkspaceFile("a.txt", WorkspaceFile::PersonalSource{"@o:hs", {"x/y"}}, std::nullopt),
        WorkspaceFile("a.txt", WorkspaceFile::PersonalSource{".", {}}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::ArtifactSource{"", std::nullopt, std::nullopt, std::nullopt}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::MatrixSource{"https://hs/m"}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::MatrixSource{"mxc://hs"}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::MatrixSource{"mxc://hs/m/x"}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::MatrixSource{"mxc://hs/.."}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::MatrixSource{"MXC://hs/m"}, std::nullopt),
        WorkspaceFile("a.md", WorkspaceFile::MatrixSource{"mxc://hs//m"}, std::nullopt),
    };
    for (const WorkspaceFile& file : files) {
        const auto error = apiErrorOf(FileBytes::data(client, account, file));
        ASSERT_TRUE(error) << file.name.toStdString();
        EXPECT_EQ(error->kind(), APIError::Kind::InvalidAddress) << file.name.toStdString();
    }
    // Proves that the refusal happens on this side, as no request reached the server for any of
    // the files.
    EXPECT_EQ(server.requestCount(), 0);
}

// Media is asked for at the newer client path first; the older media/v3 path is tried after a 404
// there.
TEST_F(TaskOutputRequests, MatrixMediaWithLegacyFallback)
{
    server.reply("GET", "/hs/_matrix/client/v1/media/download/hs.example/abc", Reply::text(200, "new"));
    const WorkspaceFile file("a.png", WorkspaceFile::MatrixSource{"mxc://hs.example/abc"}, std::nullopt);
    EXPECT_EQ(NBTest::waitFor(FileBytes::data(client, account, file)), "new");

    // Replaces the good reply from above, so the same file now has to be fetched from the older
    // path.
    server.reply("GET", "/hs/_matrix/client/v1/media/download/hs.example/abc", Reply::json(404, "{}"));
    server.reply("GET", "/hs/_matrix/media/v3/download/hs.example/abc", Reply::text(200, "old"));
    EXPECT_EQ(NBTest::waitFor(FileBytes::data(client, account, file)), "old");

    // Only a 404 falls back.
    server.clearRequests();
    server.reply("GET", "/hs/_matrix/client/v1/media/download/hs.example/abc", Reply::json(401, "{}"));
    EXPECT_EQ(apiErrorOf(FileBytes::data(client, account, file))->status(), 401);
    // The earlier requests were cleared, so a count of one means the older path was not tried
    // after the 401, although it would still have answered.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer secret");
}
