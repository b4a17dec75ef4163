/*
 * Scripts a small demo deployment on a FixtureServer: a Matrix homeserver, a controller API and a
 * dashboard, with fixed JSON for one user, manager, worker, team, project and task. install only
 * registers routes; the answers are given later, as requests arrive. Its handlers remember nothing
 * but an event counter, so a POST or PUT here never changes what a later GET returns. Names and
 * ids recur across the documents and the paths, so one that is renamed has to change everywhere.
 */
#include "FixtureDeployment/DemoDeployment.h"

#include <atomic>
#include <memory>


namespace NBFixture::Demo {

namespace {

// The team demo has to match the name in teams and the team fields of the other documents.
const QByteArray profile = R"({"name":"alice","permissionLevel":1,"accessibleTeams":["demo"]})";

// roomID is the room that firstSync joins, and matrixUserID is the sender of its welcome message,
// which ties this manager to its conversation.
const QByteArray managers = R"({"managers":[{"name":"default","phase":"Running","runtime":"codex",
    "matrixUserID":"@manager:demo","roomID":"!manager:demo"}]})";

const QByteArray workers = R"({"workers":[{"name":"coder","phase":"Running","matrixUserID":"@coder:demo",
    "team":"demo","role":"worker"}]})";

const QByteArray teams = R"({"teams":[{"name":"demo","teamName":"演示团队","admin":{"name":"alice",
    "matrixUserId":"@alice:demo"},"humanMembers":["alice"],"teamRoomID":"!team:demo"}]})";

const QByteArray projects = R"({"projects":[{"project_id":"p1","title":"发布 1.0","status":"active","team_id":"demo"}]})";

// Task t1 reappears as a node id in workflow and in the traces and files paths below.
const QByteArray tasks = R"({"complete":true,"tasks":[{"task_id":"t1","title":"写发布说明","status":"in_progress",
    "team_id":"demo","room_id":"!team:demo"}]})";

// The assignee is a worker's name, not its Matrix user id, so it must stay in step with workers.
const QByteArray workflow = R"({"project_id":"p1","title":"发布 1.0","status":"active","team_id":"demo",
    "nodes":[{"id":"t1","name":"写发布说明","status":"in_progress","assignee":"coder"}]})";

// The answer to a sync without a since token. It joins only the manager room. The welcome message
// is stamped 1000 ms after the state events, and its id $welcome is the one the search reply
// returns.
const QByteArray firstSync = R"({"next_batch":"s1","rooms":{"join":{"!manager:demo":{
    "state":{"events":[{"type":"m.room.name","state_key":"","sender":"@manager:demo","event_id":"$n",
        "origin_server_ts":1700000000000,"content":{"name":"Manager"}},
      {"type":"m.room.member","state_key":"@alice:demo","sender":"@alice:demo","event_id":"$m1",
        "origin_server_ts":1700000000000,"content":{"membership":"join","displayname":"alice"}},
      {"type":"m.room.member","state_key":"@manager:demo","sender":"@manager:demo","event_id":"$m2",
        "origin_server_ts":1700000000000,"content":{"membership":"join","displayname":"Manager"}}]},
    "timeline":{"events":[{"type":"m.room.message","sender":"@manager:demo","event_id":"$welcome",
        "origin_server_ts":1700000001000,"content":{"msgtype":"m.text","body":"你好，我是默认 Manager。"}}],
      "prev_batch":"p0","limited":false}}}}})";

const QByteArray secureInput = R"({"id":"0123456789abcdef0123456789abcdef","recipient":"@alice:demo",
    "provider":"mcp","name":"github","target":"GitHub MCP","endpoint":"https://mcp.example.org/sse",
    "credentialType":"bearer","expiresAt":"2030-01-01T00:00:00Z","status":"pending"})";

QByteArray secureInputWithStatus(const char* status)
{
    // A copy that detaches when written to, so the shared secureInput stays pending.
    QByteArray ticket = secureInput;
    // The quotes are part of the pattern, so only a whole JSON string is replaced: "pending"
    // becomes "saved" for the submit reply.
    return ticket.replace("\"pending\"", QByteArray("\"") + status + '"');
}

} // namespace

// Routes already on the server with the same method and path are replaced. A second call starts a
// new event counter at 0.
void install(FixtureServer& server)
{
    // The handler outlives this function and can be copied, which an atomic cannot, so the counter
    // sits behind a shared pointer that the copies hold in common. Atomic increments keep the ids
    // distinct even if requests are handled on several threads.
    const auto events = std::make_shared<std::atomic<int>>(0);
    const auto nextEvent = [events](const RecordedRequest&) {
        // The increment comes first, so the ids run $demo1, $demo2 and so on across all rooms.
        return Reply::json(200, "{\"event_id\":\"$demo" + QByteArray::number(++*events) + "\"}");
    };

    // Homeserver.
    server.reply("POST", "/_matrix/client/v3/login",
                 Reply::json(200, R"({"access_token":"demo-token","user_id":"@alice:demo","device_id":"D"})"));
    server.reply("POST", "/_matrix/client/v3/logout", Reply::json(200, "{}"));
    server.route("GET", "/_matrix/client/v3/sync", [](const RecordedRequest& request) {
        // The path carries no query, so the token has to be looked for in target.
        if (!request.target.contains("since="))
            return Reply::json(200, firstSync);
        // A quiet long poll.
        Reply quiet = Reply::json(200, R"({"next_batch":"s1"})");
        // A request with timeout=30000 is answered after one second, others at once. Without the
        // pause, a client that syncs again after each reply would spin; the token stays s1, so no
        // later sync brings new events.
        quiet.delay = std::chrono::milliseconds(request.target.contains("timeout=30000") ? 1000 : 0);
        return quiet;
    });
    server.reply("GET", "/_matrix/client/v3/joined_rooms", Reply::json(200, R"({"joined_rooms":["!manager:demo","!team:demo"]})"));
    server.reply("GET", "/_matrix/client/v3/rooms/*", Reply::json(200, R"({"chunk":[],"state":[]})"));
    server.reply("GET", "/_matrix/client/v3/rooms/!manager:demo/state",
                 Reply::json(200, R"([{"type":"m.room.name","state_key":"","content":{"name":"Manager"}}])"));
    // Takes any PUT below rooms, and each gets a fresh event id.
    server.route("PUT", "/_matrix/client/v3/rooms/*", nextEvent);
    server.reply("POST", "/_matrix/client/v3/rooms/*", Reply::json(200, "{}"));
    server.route("POST", "/_matrix/client/v3/join/*", [](const RecordedRequest& request) {
        // Cuts the route's prefix off the decoded path, so join/!team:demo is answered with
        // !team:demo.
        const QByteArray room = request.path.mid(QByteArray("/_matrix/client/v3/join/").size());
        return Reply::json(200, "{\"room_id\":\"" + room + "\"}");
    });
    server.reply("POST", "/_matrix/client/v3/createRoom", Reply::json(200, R"({"room_id":"!direct:demo"})"));
    server.reply("PUT", "/_matrix/client/v3/user/*", Reply::json(200, "{}"));
    // The hit is the same whatever the search term, and repeats the sender, room and text of the
    // message in firstSync.
    server.reply("POST", "/_matrix/client/v3/search",
                 Reply::json(200, R"({"search_categories":{"room_events":{"results":[{"result":{"type":"m.room.message",
                     "event_id":"$welcome","sender":"@manager:demo","room_id":"!manager:demo",
                     "content":{"msgtype":"m.text","body":"你好，我是默认 Manager。"}}}]}}})"));
    server.reply("GET", "/_matrix/client/v3/profile/*", Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"));
    server.reply("POST", "/_matrix/media/v3/upload", Reply::json(200, R"({"content_uri":"mxc://demo/upload1"})"));
    server.reply("GET", "/_matrix/client/v1/media/*", Reply::text(200, "demo media", "application/octet-stream"));

    // Controller.
    server.reply("GET", "/api/v1/me", Reply::json(200, profile));
    server.reply("GET", "/api/v1/managers", Reply::json(200, managers));
    server.reply("GET", "/api/v1/workers", Reply::json(200, workers));
    server.reply("GET", "/api/v1/teams", Reply::json(200, teams));
    server.reply("GET", "/api/v1/tasks", Reply::json(200, tasks));
    server.reply("GET", "/api/v1/projects", Reply::json(200, projects));
    // Only p1 has a workflow; other project ids fall through to the server's fallback.
    server.reply("GET", "/api/v1/projects/p1/workflow", Reply::json(200, workflow));
    server.reply("GET", "/api/v1/projects/p1/attention", Reply::json(200, R"({"items":[]})"));
    server.reply("GET", "/api/v1/projects/p1/tasks/t1/traces", Reply::json(200, R"([{"step":"plan"}])"));
    server.reply("GET", "/api/v1/chat/context",
                 Reply::json(200, R"({"status":"ready","used_tokens":12345,"window_tokens":200000})"));
    server.reply("POST", "/api/v1/chat/context/compact", Reply::json(200, R"({"status":"queued"})"));
    server.reply("POST", "/api/v1/chat/context/cancel", Reply::json(200, R"({"status":"ready"})"));
    // The id is also spelled out in the secureInput JSON, so it and secureInputID must agree for
    // path and body to name the same ticket.
    const QByteArray ticketPath = QByteArray("/api/v1/secure-inputs/") + secureInputID;
    server.reply("GET", ticketPath, Reply::json(200, secureInput));
    // The reply says saved, but a later GET of the ticket still says pending.
    server.reply("POST", ticketPath + "/submit", Reply::json(200, secureInputWithStatus("saved")));
    server.reply("POST", ticketPath + "/cancel", Reply::json(200, secureInputWithStatus("cancelled")));
    server.reply("PUT", "/api/v1/humans/*", Reply::json(201, "{}"));
    server.reply("GET", "/api/v1/humans/*", Reply::text(200, "demo file", "application/octet-stream"));
    server.reply("GET", "/api/v1/tasks/t1/files", Reply::text(200, "# 发布说明\n", "text/markdown"));

    // Dashboard.
    server.reply("POST", "/dashboard/api/auth/login/",
                 Reply::json(200, R"({"success":true,"mode":"matrix","matrix":{"userId":"@alice:demo",
                     "accessToken":"demo-dashboard-token"},"user":{"username":"alice"}})")
                     .withHeader("Set-Cookie", "nb_dash_sess=demo-session; Path=/; HttpOnly"));
    // The dashboard paths without a * need their trailing slash, since they are matched exactly.
    server.reply("POST", "/dashboard/api/auth/logout/", Reply::json(200, R"({"success":true})"));
    // The body is just the six-byte GIF signature, with no image data to decode.
    server.reply("GET", "/dashboard/api/nembra/avatars/*", Reply::text(200, "GIF89a", "image/gif"));
    // Listing and download share one path, and a key in the query selects the download.
    server.route("GET", "/dashboard/api/nembra/collaboration-files/", [](const RecordedRequest& request) {
        if (request.target.contains("key="))
            return Reply::text(200, "demo shared file", "application/octet-stream");
        // The size 16 is the length of "demo shared file", the content returned for a key, so the
        // two have to change together.
        return Reply::json(200, R"({"root":"teams/演示团队/shared/","objects":[
            {"key":"docs/","isPrefix":true},{"key":"README.md","isPrefix":false,"size":16}]})");
    });
    server.reply("POST", "/dashboard/api/nembra/collaboration-files/",
                 Reply::json(200, R"({"key":"任务文件/saved.bin"})"));
}

} // namespace NBFixture::Demo
