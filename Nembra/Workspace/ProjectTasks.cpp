/*
 * Turns the controller's project workflows into task rows and joins them with the rows of a task
 * index. fetch() asks for one workflow after another and hands each to parse(), which combines a
 * project, its workflow nodes, their details and their edges into flat JSON rows. merge() then
 * puts the index and the workflow rows into one list without duplicates. A project that cannot be
 * read is counted, not fatal, unless the account is unauthorized.
 */
#include "Nembra/Workspace/ProjectTasks.h"

#include "Nembra/Requests/RequestHelpers.h"

#include <QHash>
#include <QSet>

namespace Nembra::ProjectTasks {

using NBCore::JSONObject;
using NBCore::JSONValue;
using RequestHelpers::rows;
using RequestHelpers::text;

// Throws when the workflow names another project or another team than `project`. A workflow
// without a team is accepted and takes the project's.
QList<JSONObject> parse(const JSONObject& project, const JSONObject& workflow)
{
    const QString projectID = text(project, u"project_id");
    const QString team = text(project, u"team_id");
    const QString workflowTeam = text(workflow, u"team_id");
    if (projectID.isEmpty() || text(workflow, u"project_id") != projectID || (!workflowTeam.isEmpty() && workflowTeam != team))
        throw NBCore::APIError::invalidResponse();

    // When two details share a task id, the later one wins.
    QHash<QString, JSONObject> details;
    for (const JSONObject& detail : rows(workflow, u"tasks_detail"))
        details.insert(text(detail, u"task_id"), detail);
    // Edges grouped by the task they lead to, so that each node finds its dependencies in one
    // lookup.
    QHash<QString, QList<JSONObject>> incoming;
    for (const JSONObject& edge : rows(workflow, u"edges"))
        incoming[text(edge, u"target")].append(edge);

    JSONObject shared{{QStringLiteral("team_id"), team},
                      {QStringLiteral("project_id"), projectID},
                      {QStringLiteral("project_title"), text(project, u"title")}};
    if (const JSONValue* route = workflow.find(u"reply_route"))
        shared.insert(QStringLiteral("reply_route"), *route);
    const JSONValue* sourceRoom = workflow.find(u"source_room_id");
    if (sourceRoom)
        shared.insert(QStringLiteral("workflow_source_room"), *sourceRoom);

    QList<JSONObject> result;
    for (const JSONObject& node : rows(workflow, u"nodes")) {
        const QString id = text(node, u"id");
        if (id.isEmpty())
            continue;
        // A node without a detail starts from an empty row. The nodes decide which tasks exist: a
        // detail without a node yields no row.
        JSONObject row = details.value(id);
        if (const QString detailProject = text(row, u"project_id"); !detailProject.isEmpty() && detailProject != projectID)
            throw NBCore::APIError::invalidResponse();
        const QString detailStatus = text(row, u"status");
        // The shared values replace what the detail says, so all rows of a project agree on team,
        // project and title.
        for (const auto& [key, value] : shared)
            row.insert(key, value);
        row.insert(QStringLiteral("task_id"), id);
        row.insert(QStringLiteral("task_kind"), QStringLiteral("workflow"));
        // The title comes from the node alone; a title in the detail is not kept when the node has
        // no name.
        if (const JSONValue* name = node.find(u"name"))
            row.insert(QStringLiteral("title"), *name);
        else
            row.remove(u"title");
        if (const JSONValue* parent = node.find(u"parent_task_id"))
            row.insert(QStringLiteral("parent_task_id"), *parent);
        if (const JSONValue* assignee = node.find(u"assignee"))
            row.insert(QStringLiteral("assigned_to"), *assignee);
        if (!row.contains(u"source_room_id") && sourceRoom)
            row.insert(QStringLiteral("source_room_id"), *sourceRoom);
        NBCore::JSONArray dependencies;
        for (const JSONObject& edge : incoming.value(id)) {
            if (const JSONValue* source = edge.find(u"source"))
                dependencies.append(*source);
        }
        // Set even when empty, replacing any list from the detail. Edges A to C and B to C give C
        // the list [A, B], and A and B an empty one.
        row.insert(QStringLiteral("depends_on"), dependencies);
        // The detail's status stands unless it is missing or the node is completed. A detail
        // "in_progress" under a node "completed" becomes "completed"; under a node with any other
        // status it stays "in_progress".
        if (text(node, u"status") == u"completed" || detailStatus.isEmpty()) {
            if (const JSONValue* status = node.find(u"status"))
                row.insert(QStringLiteral("status"), *status);
            else
                row.remove(u"status");
        }
        result.append(row);
    }

    // A summary row is added only to a flat project. One row with a parent, or one whose id is the
    // project's, means that a hierarchy exists already, and the rows are returned as they are.
    const bool summarised = !result.isEmpty() && std::none_of(result.cbegin(), result.cend(), [&](const JSONObject& row) {
        return !text(row, u"parent_task_id").isEmpty() || text(row, u"task_id") == projectID;
    });
    if (!summarised)
        return result;
    JSONObject summary = shared;
    summary.insert(QStringLiteral("task_id"), projectID);
    summary.insert(QStringLiteral("task_kind"), QStringLiteral("project-summary"));
    if (const JSONValue* title = project.find(u"title"))
        summary.insert(QStringLiteral("title"), *title);
    if (const JSONValue* requester = workflow.find(u"requester"))
        summary.insert(QStringLiteral("assigned_to"), *requester);
    if (sourceRoom)
        summary.insert(QStringLiteral("source_room_id"), *sourceRoom);
    QSet<QString> rooms;
    for (const JSONObject& row : std::as_const(result)) {
        if (const QString room = text(row, u"room_id"); !room.isEmpty())
            rooms.insert(room);
    }
    // The summary gets a room only when the rows that name one agree on it; with two different
    // rooms it has none.
    if (rooms.size() == 1)
        summary.insert(QStringLiteral("room_id"), *rooms.cbegin());
    const QString status = text(project, u"status");
    summary.insert(QStringLiteral("status"), status == u"active" ? QStringLiteral("in_progress")
                                             : status == u"paused" ? QStringLiteral("blocked")
                                                                   : status);
    // Done before the summary is appended, which would otherwise become its own parent. Tasks t1
    // and t2 of project p end up as t1 and t2 with parent p, followed by p.
    for (JSONObject& row : result)
        row.insert(QStringLiteral("parent_task_id"), projectID);
    result.append(summary);
    return result;
}

// `api` is held by reference and must outlive the task. A failure to list the projects ends the
// whole fetch, as it happens outside the try block.
QCoro::Task<WorkflowRows> fetch(NBCore::APIClient& api, NBCore::AccountSession account, std::function<bool()> current)
{
    const QList<JSONObject> projects = co_await RequestHelpers::list(api, account, QStringLiteral("projects"));
    WorkflowRows result;
    for (const JSONObject& project : projects) {
        // Asked before each request, so a fetch that is no longer wanted stops at the next project
        // and its rows are discarded.
        if (!current())
            throw Abandoned();
        QMap<QString, QString> query{{QStringLiteral("includeTasks"), QStringLiteral("true")}};
        const QString team = text(project, u"team_id");
        if (!team.isEmpty())
            query.insert(QStringLiteral("team"), team);
        const QStringList path{QStringLiteral("projects"), text(project, u"project_id"), QStringLiteral("workflow")};
        try {
            const JSONObject workflow = co_await RequestHelpers::controllerJSON(api, account, path, query);
            result.rows += parse(project, workflow);
        } catch (const NBCore::APIError& error) {
            // Losing authorization concerns the account, not one project, so it is passed on.
            // Other errors cost only this project: rows are added after parse() has succeeded,
            // never in part.
            if (error.isUnauthorized())
                throw;
            ++result.unavailable;
        } catch (const std::exception&) {
            ++result.unavailable;
        }
    }
    co_return result;
}

QList<JSONObject> merge(const QList<JSONObject>& index, const QList<JSONObject>& workflows)
{
    // Collected in a pass of its own, since a project summary may come before the main row of its
    // group, which makes that summary redundant.
    QSet<QString> mainGroups;
    for (const JSONObject& row : index) {
        const WorkItemRecord record{row};
        if (record.main())
            mainGroups.insert(record.group());
    }
    QSet<QString> seen;
    QList<JSONObject> merged;
    // The index goes first, so its row wins when both lists hold the same id. An index with a and
    // workflows with a and b give the index's a, then b.
    for (const QList<JSONObject>* part : {&index, &workflows}) {
        for (const JSONObject& row : *part) {
            const WorkItemRecord record{row};
            if (record.key().isEmpty() || (record.projectSummary() && mainGroups.contains(record.group()))
                || seen.contains(record.id()))
                continue;
            seen.insert(record.id());
            merged.append(row);
        }
    }
    return merged;
}

} // namespace Nembra::ProjectTasks
