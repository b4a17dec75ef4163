#pragma once

// Requests for the records and outputs of a task on the controller.

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Models/AccountSession.h"
#include "NBCore/Models/BoardTask.h"
#include "NBCore/Tasks/TaskAttempt.h"

#include <QHash>

#include <vector>

#include <QCoro/QCoroTask>

#include <optional>

namespace NBCore::TaskOutputs {

// The query that names the task's team, when it has one.
QMap<QString, QString> teamQuery(const BoardTask& task);

// GETs api/v1/tasks/{node, else the task}/{part} on the controller, with the task's team, and decodes
// the reply as T. The client must outlive the request.
template <typename T>
QCoro::Task<T> detail(APIClient& client, AccountSession account, BoardTask task, std::optional<QString> part = {},
                      std::optional<QString> node = {})
{
    QStringList path{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("tasks"), node.value_or(task.taskID)};
    if (part)
        path.append(*part);
    co_return co_await client.request<T>(account.controller(), path, account.accessToken(), QStringLiteral("GET"),
                                         teamQuery(task));
}

// The output files of the workflow node `id` (itself a task) of the board task, without inputs. A node
// that may not have produced anything yet (`pending`) answers 404 with no files; a listing that belongs to
// another task fails with APIError::invalidResponse.
QCoro::Task<QList<WorkspaceFile>> nodeOutputs(APIClient& client, AccountSession account, BoardTask task, QString id,
                                              bool pending);

// The metadata record of the task, or of its workflow node `node`. A record that names another task,
// node, team or project (or, for a node, another main task) fails with APIError::invalidResponse.
QCoro::Task<JSONObject> taskMetadata(APIClient& client, AccountSession account, BoardTask task,
                                     std::optional<QString> node = {});
// The metadata records of the distinct `ids`, at most four requests at a time, each finished one
// replaced at once by the next. An id whose request fails is absent, and an attempt's id keeps only a
// record that matches the attempt. Once `cancel` is cancelled nothing new starts; the requests under way
// are awaited and what has arrived is returned.
QCoro::Task<QHash<QString, JSONObject>> nodeHistory(APIClient& client, AccountSession account, BoardTask task,
                                                    QStringList ids, QList<TaskAttempt> attempts = {},
                                                    std::shared_ptr<Cancellation> cancel = {});

} // namespace NBCore::TaskOutputs
