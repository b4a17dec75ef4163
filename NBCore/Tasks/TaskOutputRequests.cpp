#include "NBCore/Tasks/TaskOutputRequests.h"

#include "NBCore/Tasks/Artifact.h"

namespace NBCore::TaskOutputs {

QMap<QString, QString> teamQuery(const BoardTask& task)
{
    if (!task.teamID || task.teamID->isEmpty())
        return {};
    return {{QStringLiteral("team"), *task.teamID}};
}

QCoro::Task<QList<WorkspaceFile>> nodeOutputs(APIClient& client, AccountSession account, BoardTask task, QString id,
                                              bool pending)
{
    std::optional<ArtifactList> listing;
    try {
        listing = co_await detail<ArtifactList>(client, std::move(account), task, QStringLiteral("files"), id);
    } catch (const APIError& error) {
        if (!pending || error.kind() != APIError::Kind::Http || error.status() != 404)
            throw;
    }
    if (!listing)
        co_return QList<WorkspaceFile>();

    const QList<Artifact> artifacts = listing->files.value_or(QList<Artifact>());
    const auto ownTask = [&id](const std::optional<QString>& taskId) { return taskId.value_or(id) == id; };
    if (!ownTask(listing->taskId)
        || !std::all_of(artifacts.begin(), artifacts.end(), [&](const Artifact& a) { return ownTask(a.taskId); }))
        throw APIError::invalidResponse();

    QList<WorkspaceFile> files;
    for (const Artifact& artifact : artifacts) {
        if (artifact.kind != u"input")
            files.append(artifact.file(id, task.teamID));
    }
    co_return files;
}

} // namespace NBCore::TaskOutputs
