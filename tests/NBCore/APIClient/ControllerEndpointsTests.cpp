/*
 * Drives the client's controller and profile calls against a local fixture server, checking both
 * the decoded result and the exact request that went out. A test first registers canned replies by
 * method and unescaped path, then waits for the client calls one after another. It then compares
 * the recorded requests, whose targets keep their percent-encoding and query. Since those records
 * are compared in order, moving or adding a call means changing the expected list too.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class ControllerEndpoints : public EndpointTest {};

// The space in the ID is deliberate: it has to appear as %20 in the request path, so an unescaped
// ID would show up in the target comparison. The team stays optional so that callers can tell an
// absent team from an empty one.
Project project(std::optional<QString> team)
{
    Project result;
    result.project_id = QStringLiteral("p 1");
    result.title = QStringLiteral("P");
    result.status = QStringLiteral("active");
    result.team_id = std::move(team);
    return result;
}

// Project and team are the two inputs that decide the trace request: the project can select the
// path and the team the query. The task ID stays fixed at t1.
BoardTask task(const QString& projectID, std::optional<QString> teamID)
{
    BoardTask result;
    result.taskID = QStringLiteral("t1");
    result.projectID = projectID;
    result.teamID = std::move(teamID);
    return result;
}

} // namespace

TEST_F(ControllerEndpoints, AccountAndListsAreBearerGETs)
{
    server.reply("GET", "/api/v1/me", Reply::json(200, R"({"name":"alice","permissionLevel":1})"));
    server.reply("GET", "/api/v1/managers", Reply::json(200, R"({"managers":[{"name":"default","phase":"Running"}]})"));
    // An empty object leaves out the list entirely, which must decode to an unset optional. This
    // differs from the projects reply, whose empty array decodes to a list that is present but
    // empty.
    server.reply("GET", "/api/v1/workers", Reply::json(200, R"({})"));
    server.reply("GET", "/api/v1/teams", Reply::json(200, R"({"teams":[{"name":"t"}]})"));
    server.reply("GET", "/api/v1/tasks", Reply::json(200, R"({"complete":true,"tasks":[]})"));
    server.reply("GET", "/api/v1/projects", Reply::json(200, R"({"projects":[]})"));

    EXPECT_EQ(NBTest::waitFor(client.me(account())).name, QStringLiteral("alice"));
    EXPECT_EQ(NBTest::waitFor(client.managers(account())).managers->first().phase, QStringLiteral("Running"));
    EXPECT_FALSE(NBTest::waitFor(client.workers(account())).workers);
    EXPECT_EQ(NBTest::waitFor(client.teams(account())).teams->size(), 1);
    EXPECT_EQ(NBTest::waitFor(client.tasks(account())).complete, true);
    EXPECT_TRUE(NBTest::waitFor(client.projects(account())).projects->isEmpty());

    EXPECT_EQ(targets(), (QList<QByteArray>{"GET /api/v1/me", "GET /api/v1/managers", "GET /api/v1/workers",
                                            "GET /api/v1/teams", "GET /api/v1/tasks", "GET /api/v1/projects"}));
    // These plain reads must not send a Cache-Control header, unlike the chat context calls, which
    // require no-store.
    for (const NBFixture::RecordedRequest& request : server.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Cache-Control"), std::nullopt);
        EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_F(ControllerEndpoints, ProjectQueriesCarryTheTeamScope)
{
    server.reply("GET", "/api/v1/projects/p 1/workflow",
                 Reply::json(200, R"({"project_id":"p 1","title":"P","status":"active"})"));
    server.reply("GET", "/api/v1/projects/p 1/attention", Reply::json(200, R"({"items":[]})"));
    // A null string and a missing optional must both drop the team parameter, while includeTasks
    // stays on the workflow request. The plus in t+1 must go out as %2B, because a bare plus in a
    // query is commonly read as a space.
    for (const std::optional<QString>& team : {std::optional<QString>(QStringLiteral("t+1")),
                                               std::optional<QString>(QString()), std::optional<QString>()}) {
        NBTest::waitFor(client.workflow(account(), project(team)));
        NBTest::waitFor(client.attention(account(), project(team)));
    }
    EXPECT_EQ(targets(), (QList<QByteArray>{
                             "GET /api/v1/projects/p%201/workflow?includeTasks=true&team=t%2B1",
                             "GET /api/v1/projects/p%201/attention?team=t%2B1",
                             "GET /api/v1/projects/p%201/workflow?includeTasks=true",
                             "GET /api/v1/projects/p%201/attention",
                             "GET /api/v1/projects/p%201/workflow?includeTasks=true",
                             "GET /api/v1/projects/p%201/attention",
                         }));
}

TEST_F(ControllerEndpoints, ChatContextReadsAndActsWithoutStore)
{
    server.reply("GET", "/api/v1/chat/context",
                 Reply::json(200, R"({"status":"ready","used_tokens":12345,"window_tokens":200000})"));
    server.reply("POST", "/api/v1/chat/context/compact", Reply::json(200, R"({"status":"queued"})"));
    server.reply("POST", "/api/v1/chat/context/cancel", Reply::json(200, R"({"status":"ready"})"));

    // Without an action argument the call is a GET with the room and agent in the query; Compact
    // and Cancel become POSTs.
    const ChatContextUsage usage = NBTest::waitFor(client.chatContext(account(), "!r:hs", "@bot:hs"));
    // 12345 tokens shorten to 12.3K, and 12345 / 200000 = 6.17%, which rounds to 6.2%.
    EXPECT_EQ(usage.summary(), QStringLiteral("12.3K / 200K · 6.2%"));
    EXPECT_TRUE(NBTest::waitFor(client.chatContext(account(), "!r:hs", "@bot:hs", ContextAction::Compact)).pending());
    NBTest::waitFor(client.chatContext(account(), "!r:hs", "@bot:hs", ContextAction::Cancel));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    // Must be an ASSERT: the indexing below would run past the end of the list if a request were
    // missing.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/chat/context?agent_id=%40bot%3Ahs&room_id=%21r%3Ahs");
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/v1/chat/context/compact");
    // Compared as parsed JSON, so the test does not depend on how the body's text is laid out.
    EXPECT_EQ(JSONValue::parse(requests[1].body), json(R"({"room_id":"!r:hs","agent_id":"@bot:hs"})"));
    EXPECT_EQ(requests[2].target, "/api/v1/chat/context/cancel");
    for (const NBFixture::RecordedRequest& request : requests) {
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    }
}

TEST_F(ControllerEndpoints, ChatContextErrorsCarryTheReasonPhraseOnly)
{
    // The body's "boom" must not reach the error, which carries the text for status 500 instead.
    // The avatar call differs: there the server's own error text is kept.
    server.reply("GET", "/api/v1/chat/context", Reply::json(500, R"({"error":"boom"})"));
    EXPECT_EQ(apiFailure(client.chatContext(account(), "!r:hs", "@bot:hs")),
              httpFailure(500, QStringLiteral("服务器内部错误")));
    // Registering the same route again replaces the failing reply. A fractional token count must
    // then fail decoding even though the status is 200.
    server.reply("GET", "/api/v1/chat/context", Reply::json(200, R"({"status":"ready","used_tokens":1.5})"));
    EXPECT_TRUE(errorOf<DecodeError>(client.chatContext(account(), "!r:hs", "@bot:hs")));
}

TEST_F(ControllerEndpoints, TaskTracesPathsAndAnyJSONValue)
{
    server.reply("GET", "/api/v1/tasks/t1/traces", Reply::json(200, R"("plain text trace")"));
    server.reply("GET", "/api/v1/projects/p9/tasks/t1/traces", Reply::json(200, "42"));
    // The two routes return different values, so each result also reveals which path was used.
    // Passing true picks the path without a project although the task has one, and the team is
    // still sent.
    EXPECT_EQ(NBTest::waitFor(client.taskTraces(account(), task("p9", QStringLiteral("team")), true)),
              JSONValue(QStringLiteral("plain text trace")));
    // An empty project ID leads to the same short path even when the flag is false.
    EXPECT_EQ(NBTest::waitFor(client.taskTraces(account(), task("", std::nullopt), false)),
              JSONValue(QStringLiteral("plain text trace")));
    // With a project and the flag false, the project path is used; the empty team adds no query.
    EXPECT_EQ(NBTest::waitFor(client.taskTraces(account(), task("p9", QString()), false)), JSONValue(42));
    EXPECT_EQ(NBTest::waitFor(client.taskTraces(account(), task("p9", QStringLiteral("team")), false)), JSONValue(42));
    EXPECT_EQ(targets(), (QList<QByteArray>{"GET /api/v1/tasks/t1/traces?team=team", "GET /api/v1/tasks/t1/traces",
                                            "GET /api/v1/projects/p9/tasks/t1/traces",
                                            "GET /api/v1/projects/p9/tasks/t1/traces?team=team"}));
}

TEST_F(ControllerEndpoints, ProfileAvatar)
{
    const QByteArray path = "/_matrix/client/v3/profile/@alice:hs/avatar_url";
    // The replies are handed out in this order, one per call, so the four expectations below must
    // keep the same order.
    server.replies("GET", path,
                   {Reply::json(200, R"({"avatar_url":"mxc://hs/a"})"), Reply::json(200, R"({"avatar_url":7})"),
                    Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"), Reply::json(500, R"({"error":"down"})")});
    EXPECT_EQ(NBTest::waitFor(client.profileAvatar(account())), QStringLiteral("mxc://hs/a"));
    // An avatar_url of the wrong type, here the number 7, counts as no avatar rather than a
    // decoding error.
    EXPECT_EQ(NBTest::waitFor(client.profileAvatar(account())), std::nullopt);
    // A 404 also means no avatar, whereas the 500 that follows is reported as a failure.
    EXPECT_EQ(NBTest::waitFor(client.profileAvatar(account())), std::nullopt);
    EXPECT_EQ(apiFailure(client.profileAvatar(account())), httpFailure(500, QStringLiteral("down")));
    // The route was registered with a plain @ and colon, but the user ID travels as one escaped
    // path segment, with %40 and %3A.
    EXPECT_EQ(server.requests().first().target, "/_matrix/client/v3/profile/%40alice%3Ahs/avatar_url");
}
