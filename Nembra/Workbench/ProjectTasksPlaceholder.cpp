// The least of the project workflow rows that the resource refresh needs: the task board's own issue
// replaces the row building with the full workflow parsing.
#include "Nembra/Workbench/ProjectTasks.h"

#include "Nembra/Workspace/RequestHelpers.h"

#include <QSet>

namespace Nembra::ProjectTasks {

namespace {

// Turns one workflow reply into task-list rows. A reply for another project, or a project without
// an id, throws before any row is built, and fetch handles that like a failed request.
QList<NBCore::JSONObject> workflowRows(const NBCore::JSONObject& project, const NBCore::JSONObject& workflow)
{
    const QString projectID = RequestHelpers::text(project, u"project_id");
    const QString team = RequestHelpers::text(project, u"team_id");
    if (projectID.isEmpty() || RequestHelpers::text(workflow, u"project_id") != projectID)
        throw NBCore::APIError::invalidResponse();
    QList<NBCore::JSONObject> rows;
    for (const NBCore::JSONObject& node : RequestHelpers::rows(workflow, u"nodes")) {
        const QString id = RequestHelpers::text(node, u"id");
        // A node without an id gives no row; the other nodes are kept.
        if (id.isEmpty())
            continue;
        NBCore::JSONObject row{{QStringLiteral("team_id"), team},
                               {QStringLiteral("project_id"), projectID},
                               {QStringLiteral("task_id"), id},
                               {QStringLiteral("task_kind"), QStringLiteral("workflow")}};
        // The value is copied as it came; a node without a status gives a row without the field,
        // not an empty text.
        if (const NBCore::JSONValue* status = node.find(u"status"))
            row.insert(QStringLiteral("status"), *status);
        rows.append(row);
    }
    return rows;
}

} // namespace

QCoro::Task<WorkflowRows> fetch(NBCore::APIClient& api, NBCore::AccountSession account)
{
    const QList<NBCore::JSONObject> projects = co_await RequestHelpers::list(api, account, QStringLiteral("projects"));
    WorkflowRows result;
    for (const NBCore::JSONObject& project : projects) {
        QMap<QString, QString> query{{QStringLiteral("includeTasks"), QStringLiteral("true")}};
        const QString team = RequestHelpers::text(project, u"team_id");
        // A project without a team is requested without the parameter, not with an empty one.
        if (!team.isEmpty())
            query.insert(QStringLiteral("team"), team);
        const QStringList path{QStringLiteral("projects"), RequestHelpers::text(project, u"project_id"),
                               QStringLiteral("workflow")};
        try {
            const NBCore::JSONObject workflow = co_await RequestHelpers::controllerJSON(api, account, path, query);
            // Rows are added once the whole reply has been converted, so a project that fails
            // leaves none behind.
            result.rows += workflowRows(project, workflow);
        } catch (const NBCore::APIError& error) {
            // Ends the whole fetch and drops the rows gathered so far, as the remaining requests
            // would use the same account.
            if (error.isUnauthorized())
                throw;
            ++result.unavailable;
        } catch (const std::exception&) {
            ++result.unavailable;
        }
    }
    co_return result;
}

QList<NBCore::JSONObject> merge(const QList<NBCore::JSONObject>& index, const QList<NBCore::JSONObject>& workflows)
{
    // Groups with a main task in the task list, collected before merging because a project summary
    // may come ahead of its main task.
    QSet<QString> mainGroups;
    for (const NBCore::JSONObject& row : index) {
        const WorkItemRecord record{row};
        if (record.main())
            mainGroups.insert(record.group());
    }
    QSet<QString> seen;
    QList<NBCore::JSONObject> merged;
    for (const QList<NBCore::JSONObject>* part : {&index, &workflows}) {
        for (const NBCore::JSONObject& row : *part) {
            const WorkItemRecord record{row};
            // A project summary is dropped from either part when its group has a main task. For an
            // id found in both parts the task-list row wins, because that part is read first.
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
