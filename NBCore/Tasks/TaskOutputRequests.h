#pragma once

// Requests for the records and outputs of a task on the controller.

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Models/AccountSession.h"
#include "NBCore/Models/BoardTask.h"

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

} // namespace NBCore::TaskOutputs
