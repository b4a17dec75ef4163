#pragma once

#include "Nembra/Workbench/WorkItemRecord.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Models/AccountSession.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace Nembra::ProjectTasks {

// The task rows read from the projects' workflows and the number of projects whose workflow could not be read.
struct WorkflowRows {
    QList<NBCore::JSONObject> rows;
    int unavailable = 0;
};

// The projects, then one workflow request per project, one at a time. An unauthorised workflow reply
// is thrown; any other failure counts the project as unavailable.
QCoro::Task<WorkflowRows> fetch(NBCore::APIClient& api, NBCore::AccountSession account);

// The task-list rows and the workflow rows as one list, one row per record id, task-list rows first.
QList<NBCore::JSONObject> merge(const QList<NBCore::JSONObject>& index, const QList<NBCore::JSONObject>& workflows);

} // namespace Nembra::ProjectTasks
