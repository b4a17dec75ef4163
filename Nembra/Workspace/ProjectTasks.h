#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Models/AccountSession.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <functional>

namespace Nembra::ProjectTasks {

// The task rows read from the projects' workflows and the number of projects whose workflow could not be read.
struct WorkflowRows {
    QList<NBCore::JSONObject> rows;
    int unavailable = 0;
};

// Thrown when the refresh that asked for the workflows is no longer current.
struct Abandoned : std::exception {
    const char* what() const noexcept override { return "the workflow refresh was abandoned"; }
};

// The projects, then one workflow request per project, one at a time. Before each project's request
// `current` is asked whether the refresh still counts; when it does not, `Abandoned` is thrown. An
// unauthorised workflow reply is thrown; any other failure counts the project as unavailable.
QCoro::Task<WorkflowRows> fetch(NBCore::APIClient& api, NBCore::AccountSession account, std::function<bool()> current);

// The task rows of one project's workflow: one row per node, then a summary row of the project when no
// node has a parent of its own. Throws APIError::invalidResponse when the workflow or one of its task
// details belongs to another project or team, or the project has no id.
QList<NBCore::JSONObject> parse(const NBCore::JSONObject& project, const NBCore::JSONObject& workflow);

// The task-list rows and the workflow rows as one list, one row per record id, task-list rows first; a
// project's summary gives way to a main task of the task list in the same team and project.
QList<NBCore::JSONObject> merge(const QList<NBCore::JSONObject>& index, const QList<NBCore::JSONObject>& workflows);

} // namespace Nembra::ProjectTasks
