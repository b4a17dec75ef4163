/*
 * Implements the account's controller reads, plus the avatar lookup on the homeserver. Each
 * endpoint assembles path segments, query and sometimes a body, then awaits a typed helper that
 * sends the request and decodes the reply. Most use controller(), which adds "api/v1" and the
 * access token and goes through request(). chatContext and taskTraces call perform() directly for
 * its no-store and timeout arguments, so they spell out the prefix themselves and would let a
 * RateLimit through unconverted.
 */
#include "NBCore/APIClient/APIClient.h"

namespace NBCore {

namespace {

// A project's team scope: the `team` item when the project names a team.
QMap<QString, QString> scope(const Project& project)
{
    // An absent and an empty team id are treated alike: the query stays empty and no `team` item
    // is sent.
    QMap<QString, QString> query;
    if (project.team_id && !project.team_id->isEmpty())
        query.insert(QStringLiteral("team"), *project.team_id);
    return query;
}

} // namespace

QCoro::Task<Profile> APIClient::me(AccountSession account)
{
    // controller() takes the account by reference; the by-value parameter lives in this
    // coroutine's frame and so outlasts the await. The one-element list uses parentheses because
    // braces would put an initializer list inside the co_await expression.
    co_return co_await controller<Profile>(account, QStringList(QStringLiteral("me")));
}

QCoro::Task<ManagerList> APIClient::managers(AccountSession account, std::shared_ptr<Cancellation> cancellation)
{
    co_return co_await controller<ManagerList>(account, QStringList(QStringLiteral("managers")), {}, std::move(cancellation));
}

QCoro::Task<WorkerList> APIClient::workers(AccountSession account)
{
    co_return co_await controller<WorkerList>(account, QStringList(QStringLiteral("workers")));
}

QCoro::Task<TeamList> APIClient::teams(AccountSession account)
{
    co_return co_await controller<TeamList>(account, QStringList(QStringLiteral("teams")));
}

QCoro::Task<TaskIndex> APIClient::tasks(AccountSession account)
{
    co_return co_await controller<TaskIndex>(account, QStringList(QStringLiteral("tasks")));
}

QCoro::Task<ProjectList> APIClient::projects(AccountSession account)
{
    co_return co_await controller<ProjectList>(account, QStringList(QStringLiteral("projects")));
}

QCoro::Task<Workflow> APIClient::workflow(AccountSession account, Project project)
{
    // Starts from the team scope and adds to it: project "p1" of team "t1" asks for
    // api/v1/projects/p1/workflow with includeTasks=true and team=t1.
    QMap<QString, QString> query = scope(project);
    query.insert(QStringLiteral("includeTasks"), QStringLiteral("true"));
    const QStringList path{QStringLiteral("projects"), project.project_id, QStringLiteral("workflow")};
    co_return co_await controller<Workflow>(account, path, query);
}

QCoro::Task<AttentionResponse> APIClient::attention(AccountSession account, Project project)
{
    const QStringList path{QStringLiteral("projects"), project.project_id, QStringLiteral("attention")};
    co_return co_await controller<AttentionResponse>(account, path, scope(project));
}

QCoro::Task<ChatContextUsage> APIClient::chatContext(AccountSession account, QString room, QString agent,
                                                     std::optional<ContextAction> action)
{
    QStringList path{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("chat"), QStringLiteral("context")};
    QMap<QString, QString> query;
    std::optional<JSONObject> body;
    // The same two ids go as query items when reading and as a body when acting.
    if (action) {
        // The action becomes the last path segment, after api/v1/chat/context.
        path.append(rawValue(*action));
        body = JSONObject{{QStringLiteral("room_id"), room}, {QStringLiteral("agent_id"), agent}};
    } else {
        query = {{QStringLiteral("room_id"), room}, {QStringLiteral("agent_id"), agent}};
    }
    // The method follows the same condition as the body, so a GET never carries one. The final
    // true is noStore, which also caps the reply; the nullopt before it keeps the session's own
    // idle limit.
    co_return co_await perform<ChatContextUsage>(account.controller(), path, account.accessToken(),
                                                 action ? QStringLiteral("POST") : QStringLiteral("GET"), query, body,
                                                 std::nullopt, true);
}

QCoro::Task<JSONValue> APIClient::taskTraces(AccountSession account, BoardTask task, bool main)
{
    QStringList path{QStringLiteral("api"), QStringLiteral("v1")};
    // Only a task that is not `main` and has a project id goes through its project:
    // api/v1/projects/P/tasks/T/traces. Otherwise the path is api/v1/tasks/T/traces.
    if (!main && !task.projectID.isEmpty())
        path << QStringLiteral("projects") << task.projectID;
    path << QStringLiteral("tasks") << task.taskID << QStringLiteral("traces");
    QMap<QString, QString> query;
    if (task.teamID && !task.teamID->isEmpty())
        query.insert(QStringLiteral("team"), *task.teamID);
    // Traces can take long to assemble: a session of its own with longer limits, gone after the call.
    const NetworkSession::Limits limits{std::chrono::seconds(100), std::chrono::seconds(120)};
    // This client must outlive the request, since perform() is a member coroutine running on it.
    // Awaiting below keeps it alive in this frame; returning the inner task unawaited would
    // destroy it too early.
    APIClient traces(std::make_shared<NetworkSession>(limits));
    co_return co_await traces.perform<JSONValue>(account.controller(), path, account.accessToken(),
                                                 QStringLiteral("GET"), query, std::nullopt,
                                                 std::chrono::seconds(100));
}

QCoro::Task<std::optional<QString>> APIClient::profileAvatar(AccountSession account)
{
    const QStringList path{QStringLiteral("profile"), account.userID(), QStringLiteral("avatar_url")};
    // Declared outside the try so that after a 404 it is still an empty object, from which the
    // lookup at the end yields no avatar.
    JSONObject reply;
    try {
        // matrix() prepends _matrix/client/v3 and sends the request to the homeserver. A rate
        // limit arrives as APIError 429, which the handler below rethrows like any other status
        // but 404.
        reply = co_await matrix<JSONObject>(account, path);
    } catch (const APIError& error) {
        // A user without an avatar.
        if (error.kind() != APIError::Kind::Http || error.status() != 404)
            throw;
    }
    co_return reply.string(u"avatar_url");
}

} // namespace NBCore
