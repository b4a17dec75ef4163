/*
 * Offers one JSON value to the decoder of each controller record in turn, whatever its shape, and
 * queries those that decode. The decoders are independent, but their results are not: workers and
 * board rows gathered from earlier ones are fed to the task and team queries further down, so the
 * order of the blocks matters. An input reaches those combinations only if the same object decodes
 * as several types.
 */
#include "FuzzInput.h"

#include "NBCore/Conversation/ContextUsage.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/AccountSession.h"
#include "NBCore/Models/Attention.h"
#include "NBCore/Models/DashboardAccess.h"
#include "NBCore/Models/Profile.h"
#include "NBCore/Models/Workflow.h"
#include "NBCore/Tasks/Artifact.h"
#include "NBCore/Tasks/TaskIndex.h"
#include "NBCore/Tasks/TaskSnapshot.h"
#include "NBCore/Files/FileListing.h"
#include "NBCore/Team/Team.h"
#include "NBCore/Team/TeamDirectory.h"

namespace {

// Only DecodeError counts as a refusal. Any other exception passes through and ends the run as a
// failure.
template <typename T>
std::optional<T> decoded(const NBCore::JSONValue& value)
{
    try {
        return NBCore::Decoding::decode<T>(value);
    } catch (const NBCore::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

// Every controller reply decodes or fails with DecodeError; decoded ones answer what the views ask of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size);
    if (!value)
        return 0;
    (void)decoded<NBCore::LoginResponse>(*value);
    (void)decoded<NBCore::AttentionResponse>(*value);
    (void)decoded<NBCore::DashboardAccess>(*value);
    (void)decoded<NBCore::Profile>(*value);
    (void)decoded<NBCore::ProjectList>(*value);
    (void)decoded<NBCore::ArtifactList>(*value);
    (void)decoded<NBCore::FilePage>(*value);
    (void)decoded<NBCore::Directory>(*value);
    if (const auto usage = decoded<NBCore::ChatContextUsage>(*value)) {
        (void)usage->summary();
        (void)usage->band();
        (void)usage->canOptimize();
    }
    // A session that decoded is written out and read again; the second result is not compared with
    // the first.
    if (const auto session = decoded<NBCore::AccountSession>(*value))
        (void)decoded<NBCore::AccountSession>(session->toJSON());
    // Stays empty unless the value is also a worker list; the team directories below are built
    // with it.
    QList<NBCore::Assistant> workers;
    if (const auto list = decoded<NBCore::WorkerList>(*value))
        workers = list->workers.value_or(QList<NBCore::Assistant>());
    (void)decoded<NBCore::ManagerList>(*value);
    QList<NBCore::BoardTask> board;
    if (const auto workflow = decoded<NBCore::Workflow>(*value)) {
        board = workflow->boardTasks();
        for (const NBCore::Workflow::Detail& detail : workflow->tasks_detail.value_or(QList<NBCore::Workflow::Detail>()))
            (void)detail.outputs(workflow->project_id, workflow->team_id);
    }
    // The workflow's rows go in as the second argument and the merged list replaces them. If no
    // workflow decoded, the records merge with an empty board; if no index decodes, the workflow's
    // rows stay as they are.
    if (const auto index = decoded<NBCore::TaskIndex>(*value))
        board = NBCore::TaskRecord::merge(index->tasks.value_or(QList<NBCore::TaskRecord>()), board);
    if (const auto snapshot = decoded<NBCore::TaskSnapshot>(*value)) {
        (void)NBCore::TaskNode::layers(snapshot->task.nodes.value_or(QList<NBCore::TaskNode>()));
        // Runs only when the value that decoded as a snapshot also gave board rows above.
        for (const NBCore::BoardTask& task : board)
            (void)snapshot->task.matches(task);
    }
    const QString user = QStringLiteral("@me:srv");
    if (const auto teams = decoded<NBCore::TeamList>(*value)) {
        for (const NBCore::Team& team : teams->teams.value_or(QList<NBCore::Team>())) {
            (void)team.title();
            (void)team.includes(QStringLiteral("me"));
            (void)team.isAdmin(QStringLiteral("me"), user);
            (void)team.leaderRoom(QStringLiteral("me"), user, {});
            (void)team.directory({{user, QStringLiteral("我")}}, workers, user);
        }
    }
    return 0;
}
