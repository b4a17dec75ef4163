// Cancelling a main task or a workflow node against the fixture deployment: what is posted, and which
// replies confirm.
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Requests/ErrorMessage.h"

using namespace Nembra;
using NBFixture::Reply;
using NBTest::jsonObject;

namespace {

// Each test starts from a workspace that is already signed in to the fixture's account. The tests
// call cancelTask() directly with that workspace's API and a row of their own, so the row need not
// be in the workspace's task list.
class TaskCancellationTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    TaskCancellationTest() : workspace(signedIn(account(), false)) {}

    // Blocks until the coroutine ends. An exception thrown inside it comes out of this call, which
    // the EXPECT_THROW checks below rely on.
    CancellationProjection cancel(const char* row, const QString& reason, std::shared_ptr<ConnectionToken> token = nullptr)
    {
        return NBTest::waitFor(cancelTask(workspace->api(), account(), WorkItemRecord(jsonObject(row)), reason, token));
    }
    // Cancelling a workflow node also reads the node's meta with a GET, so counting all requests
    // would not show whether a change was sent. The list goes back to the last clearRequests().
    QList<NBFixture::RecordedRequest> posts() const
    {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.method == "POST")
                found.append(request);
        }
        return found;
    }

    std::unique_ptr<Workspace> workspace;
};

// This row has no project_id and is cancelled under /api/v1/tasks/k. The workflow row below names
// project p, which becomes part of its path: /api/v1/projects/p/tasks/n/cancel.
const char* mainTask = R"({"task_id": "k", "team_id": "t", "task_kind": "main", "status": "in_progress"})";
const char* node = R"({"task_id": "n", "team_id": "t", "project_id": "p", "task_kind": "workflow", "status": "assigned"})";

// Builds a reply that confirms the cancellation of mainTask if the projection is a known one and
// the reason equals the one posted. Both texts are pasted into the JSON unescaped, so they must
// not contain quotes or backslashes.
QByteArray mainReply(const char* projection, const char* reason = "不再需要")
{
    return QByteArray(R"({"task":{"id":"k","team":"t","status":"cancelled"},"cancellation":{"id":"c1","reason":")") + reason
        + R"("},"projection":")" + projection + R"("})";
}

TEST_F(TaskCancellationTest, AMainTaskIsPostedWithTheTrimmedReasonAndItsProjectionReturned)
{
    server.reply("POST", "/api/v1/tasks/k/cancel", Reply::json(200, mainReply("pending")));
    // The two leading spaces and the newline are dropped before posting. The reply echoes the
    // trimmed text, so the comparison of reasons has to use the trimmed one as well.
    EXPECT_EQ(cancel(mainTask, QStringLiteral("  不再需要\n")), CancellationProjection::Pending);
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(jsonObject(posts()[0].body.constData()), jsonObject(R"({"reason": "不再需要"})"));
    // The team travels in the request target, while the body holds the reason and nothing else.
    EXPECT_TRUE(posts()[0].target.contains("team=t"));

    server.reply("POST", "/api/v1/tasks/k/cancel", Reply::json(200, mainReply("applied")));
    EXPECT_EQ(cancel(mainTask, QStringLiteral("不再需要")), CancellationProjection::Applied);
}

TEST_F(TaskCancellationTest, RepliesThatDoNotConfirmFail)
{
    // The first five replies each depart from a confirming one in a single point: an unknown
    // projection, another reason, a task still running, another task's id, an empty cancellation
    // id. The last one has a valid projection but neither task nor cancellation.
    const QByteArray replies[] = {
        mainReply("done"),
        mainReply("pending", "别的原因"),
        R"({"task":{"id":"k","team":"t","status":"running"},"cancellation":{"id":"c1","reason":"不再需要"},"projection":"pending"})",
        R"({"task":{"id":"other","team":"t","status":"cancelled"},"cancellation":{"id":"c1","reason":"不再需要"},"projection":"pending"})",
        R"({"task":{"id":"k","team":"t","status":"cancelled"},"cancellation":{"id":"","reason":"不再需要"},"projection":"pending"})",
        R"({"projection":"pending"})",
    };
    for (const QByteArray& reply : replies) {
        SCOPED_TRACE(reply.constData());
        server.reply("POST", "/api/v1/tasks/k/cancel", Reply::json(200, reply));
        const std::optional<NBCore::APIError> error = NBTest::errorOf<NBCore::APIError>(
            cancelTask(workspace->api(), account(), WorkItemRecord(jsonObject(mainTask)), QStringLiteral("不再需要")));
        ASSERT_TRUE(error.has_value());
        // Every reply has status 200, so the failure comes from checking the body, and the user is
        // told that the response was not recognised.
        EXPECT_EQ(Nembra::userMessage(*error), QStringLiteral("服务返回了无法识别的响应。"));
    }
}

TEST_F(TaskCancellationTest, NothingIsPostedForABlankReasonAClosedTaskOrACancelledToken)
{
    // The first reason is empty once trimmed. The second row is already failed, and the third has
    // an open status but names no task_kind.
    for (const auto& [row, reason] : {std::pair{mainTask, " \n "}, std::pair{R"({"task_id": "k", "task_kind": "main", "status": "failed"})", "x"},
                                      std::pair{R"({"task_id": "k", "status": "in_progress"})", "x"}}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(cancel(row, QString::fromUtf8(reason)), NBCore::APIError);
    }
    // The token is cancelled before the call starts. This ends in CancellationAbandoned instead of
    // an APIError, so a caller can tell an abandoned request from a refused one.
    auto token = std::make_shared<ConnectionToken>(ConnectionKey{});
    token->cancel();
    EXPECT_THROW(cancel(mainTask, QStringLiteral("x"), token), CancellationAbandoned);
    EXPECT_TRUE(posts().isEmpty());
}

TEST_F(TaskCancellationTest, AWorkflowNodeChecksItsMetaAndPassesOnTheSubmission)
{
    // The row itself carries no submission. The s9 posted below as submissionId can come only from
    // this meta.
    server.reply("GET", "/api/v1/tasks/n/meta", Reply::json(200, R"({"task_id":"n","project_id":"p","submission_id":"s9"})"));
    // This reply has no projection member. Node n is found by its id, although m comes first and
    // is still running, and its cancelled status gives Applied.
    server.reply("POST", "/api/v1/projects/p/tasks/n/cancel",
                 Reply::json(200, R"({"project_id":"p","team_id":"t","nodes":[{"id":"m","status":"running"},{"id":"n","status":"cancelled"}]})"));
    EXPECT_EQ(cancel(node, QStringLiteral("停")), CancellationProjection::Applied);
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(jsonObject(posts()[0].body.constData()), jsonObject(R"({"reason": "停", "submissionId": "s9"})"));

    // A reply that does not list the node as cancelled does not confirm.
    server.reply("POST", "/api/v1/projects/p/tasks/n/cancel", Reply::json(200, R"({"project_id":"p","nodes":[{"id":"n","status":"running"}]})"));
    EXPECT_THROW(cancel(node, QStringLiteral("停")), NBCore::APIError);

    // A meta of another team: nothing is posted.
    server.clearRequests();
    // The row says team t and this meta says u. The first meta named no team at all and was
    // accepted, so a missing team is no contradiction but a different one is.
    server.reply("GET", "/api/v1/tasks/n/meta", Reply::json(200, R"({"task_id":"n","project_id":"p","team_id":"u"})"));
    EXPECT_THROW(cancel(node, QStringLiteral("停")), NBCore::APIError);
    EXPECT_TRUE(posts().isEmpty());
}

} // namespace
