/*
 * Fetches a task's output listing and metadata from the controller and checks that each answer
 * concerns what was asked for. Single requests report a mismatch as an invalid response, whereas
 * the history fetch drops the affected id and continues. That fetch shares one queue and one
 * result map among four coroutines, which reuse the single metadata request. The API client is
 * held by reference throughout and must outlive the returned tasks.
 */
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
        // For a pending node a 404 means that there is no listing yet, so the result is an empty
        // list; other errors are passed on.
        if (!pending || error.kind() != APIError::Kind::Http || error.status() != 404)
            throw;
    }
    if (!listing)
        co_return QList<WorkspaceFile>();

    const QList<Artifact> artifacts = listing->files.value_or(QList<Artifact>());
    // A missing task id counts as the requested one, but a single artifact naming another task
    // rejects the whole listing.
    const auto ownTask = [&id](const std::optional<QString>& taskId) { return taskId.value_or(id) == id; };
    if (!ownTask(listing->taskId)
        || !std::all_of(artifacts.begin(), artifacts.end(), [&](const Artifact& a) { return ownTask(a.taskId); }))
        throw APIError::invalidResponse();

    QList<WorkspaceFile> files;
    for (const Artifact& artifact : artifacts) {
        // An artifact without a kind is kept, because an empty optional differs from "input".
        if (artifact.kind != u"input")
            files.append(artifact.file(id, task.teamID));
    }
    co_return files;
}

QCoro::Task<JSONObject> taskMetadata(APIClient& client, AccountSession account, BoardTask task, std::optional<QString> node)
{
    const JSONObject record = co_await detail<JSONObject>(client, std::move(account), task, QStringLiteral("meta"), node);
    // A key passes when it is missing, not text or empty, or names what was asked for.
    const auto passes = [&](QStringView key, const std::optional<QString>& expected) {
        const QString* value = record.stringPtr(key);
        return !value || value->isEmpty() || (expected && *value == *expected);
    };
    // A team named by the record fails when the board task has none. The main task is checked only
    // for a node, whose own id differs from the board task's.
    if (!passes(u"task_id", node.value_or(task.taskID)) || !passes(u"team_id", task.teamID) ||
        !passes(u"project_id", task.projectID) || (node && !passes(u"main_task_id", task.taskID)))
        throw APIError::invalidResponse();
    co_return record;
}

namespace {

// What the requests of one nodeHistory share: the ids still to ask for and the records kept.
struct HistoryWindow {
    // An id is removed when a lane takes it, so it is requested once and not retried.
    QStringList queue;
    QHash<QString, JSONObject> records;
};

// One of the four lanes of the window: asks for the next id as soon as its last request has ended.
QCoro::Task<> historyLane(APIClient& client, AccountSession account, BoardTask task, QList<TaskAttempt> attempts,
                          std::shared_ptr<Cancellation> cancel, std::shared_ptr<HistoryWindow> window)
{
    // Cancellation is checked between requests; records already stored are kept. Nothing suspends
    // between the emptiness test and takeFirst, so lanes resumed on the same thread cannot take
    // the same id.
    while (!window->queue.isEmpty() && !(cancel && cancel->cancelled())) {
        const QString id = window->queue.takeFirst();
        std::optional<JSONObject> record;
        try {
            record = co_await taskMetadata(client, account, task, id);
        } catch (const std::exception&) {
        }
        if (!record)
            continue;
        const auto attempt = std::find_if(attempts.cbegin(), attempts.cend(), [&](const TaskAttempt& a) { return a.id == id; });
        // An id that belongs to no attempt is kept on the strength of taskMetadata's checks; an
        // attempt's record must also match what the detail said about it.
        if (attempt == attempts.cend() || attempt->matches(*record, task))
            window->records.insert(id, *record);
    }
}

} // namespace

QCoro::Task<QHash<QString, JSONObject>> nodeHistory(APIClient& client, AccountSession account, BoardTask task, QStringList ids,
                                                    QList<TaskAttempt> attempts, std::shared_ptr<Cancellation> cancel)
{
    auto window = std::make_shared<HistoryWindow>();
    // Without this, a repeated id would be requested twice.
    ids.removeDuplicates();
    window->queue = ids;
    std::vector<QCoro::Task<>> lanes;
    // QCoro tasks start running when they are called, so the four lanes overlap here and the loop
    // below only waits for them to end.
    for (int lane = 0; lane < 4; ++lane)
        lanes.push_back(historyLane(client, account, task, attempts, cancel, window));
    for (QCoro::Task<>& lane : lanes)
        co_await std::move(lane);
    co_return window->records;
}

} // namespace NBCore::TaskOutputs
