// The periodic reload of the deployment's resources from the controller.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Workspace/ProjectTasks.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "NBCore/APIClient/APIClient.h"

#include <QPointer>

#include <exception>

namespace Nembra {

namespace {

// A failed request: its error as the refresh reads it.
struct Failure {
    QString message;
    // Stays 0 unless the server answered with an HTTP error, so the comparisons with 403 and 404
    // cannot match a failure of another kind.
    int status = 0;
    bool unauthorized = false;

    static Failure of(const std::exception_ptr& failure)
    {
        // Rethrowing lets the handlers sort the stored exception by type. APIError comes before
        // std::exception, which would otherwise catch it and lose the status. An exception of an
        // unknown type leaves an empty message.
        try {
            std::rethrow_exception(failure);
        } catch (const NBCore::APIError& error) {
            return {userMessage(error), error.kind() == NBCore::APIError::Kind::Http ? error.status() : 0,
                    error.isUnauthorized()};
        } catch (const std::exception& error) {
            return {userMessage(error)};
        } catch (...) {
            return {};
        }
    }
};

bool isPlainTask(const NBCore::JSONObject& row)
{
    const WorkItemRecord record{row};
    return !record.workflowNode() && !record.projectSummary();
}

// Called with true it keeps the rows of the task index, with false the workflow nodes and project
// summaries. The two calls split m_tasks without overlap, so either half can be kept while the
// other is replaced.
QList<NBCore::JSONObject> plainTasks(const QList<NBCore::JSONObject>& rows, bool plain)
{
    QList<NBCore::JSONObject> kept;
    for (const NBCore::JSONObject& row : rows) {
        if (isPlainTask(row) == plain)
            kept.append(row);
    }
    return kept;
}

} // namespace

// Reloads step by step, and after each request checks that its result is still wanted before
// storing it. One failed list does not stop the others: messages gather in failures and are shown
// together at the end.
QCoro::Task<> Workspace::refresh(NBCore::AccountSession account)
{
    QPointer<Workspace> self(this);
    const QUuid accountID = account.id();
    // self is tested first, since signedIn must not be called on a workspace destroyed during a
    // wait.
    const auto accountCurrent = [&] { return self && signedIn(accountID); };
    // Starting a refresh outdates the one before. If revision 4 waits for teams when 5 begins, 4
    // finds the numbers unequal on waking and returns without storing its rows or its errors.
    setResourceRevision(m_resourceRevision + 1);
    const qint64 revision = m_resourceRevision;
    const auto revisionCurrent = [&] { return accountCurrent() && m_resourceRevision == revision; };
    QStringList failures;

    // The profile.
    {
        std::optional<NBCore::Profile> profile;
        std::exception_ptr failure;
        try {
            profile = co_await m_api->me(account);
        } catch (...) {
            // The exception is stored because co_await is not allowed inside a handler, and the
            // sign-out below has to wait.
            failure = std::current_exception();
        }
        if (!accountCurrent())
            co_return;
        if (failure) {
            const Failure error = Failure::of(failure);
            if (error.unauthorized) {
                co_await logout(true);
                co_return;
            }
            // Any other failure leaves the earlier profile in place, so the administrator check
            // below then goes by that one.
            failures.append(error.message);
        } else {
            setProfile(std::move(profile));
        }
    }
    const bool admin = m_profile && m_profile->isControllerAdmin();

    // The directory of humans, for an administrator.
    if (admin) {
        QList<NBCore::JSONObject> humans;
        try {
            // A failure here goes unreported and leaves the directory empty.
            humans = co_await RequestHelpers::list(*m_api, account, QStringLiteral("humans"));
        } catch (const std::exception&) {
        }
        if (!accountCurrent())
            co_return;
        setHumans(std::move(humans));
    } else {
        setHumans({});
    }

    // Taken before the managers and workers change, to tell at the end whether the rooms need
    // rebuilding.
    const QSet<QString> previousAgents = agentIDs();
    if (!admin)
        setManagers({});

    // Index rows wait here until the workflows are fetched, so that both halves go into setTasks
    // together.
    QList<NBCore::JSONObject> indexRows;
    bool complete = false;
    QStringList lists{QStringLiteral("teams"), QStringLiteral("workers"), QStringLiteral("tasks")};
    if (admin)
        lists.prepend(QStringLiteral("managers"));
    for (const QString& name : std::as_const(lists)) {
        std::optional<NBCore::JSONObject> reply;
        std::exception_ptr failure;
        try {
            const QStringList path{name};
            reply = co_await RequestHelpers::controllerJSON(*m_api, account, path);
            // A reply without an array under the list's own name counts as a failure, so it cannot
            // empty a stored list.
            const NBCore::JSONValue* rows = reply->find(name);
            if (!rows || !rows->isArray())
                throw NBCore::APIError::invalidResponse();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!revisionCurrent())
            co_return;
        if (!failure) {
            const QList<NBCore::JSONObject> rows = RequestHelpers::rows(*reply, name);
            if (name == u"tasks") {
                indexRows = plainTasks(rows, true);
                complete = reply->isTrue(u"complete");
            } else if (name == u"managers") {
                setManagers(rows);
            } else if (name == u"teams") {
                setTeams(rows);
            } else {
                setWorkers(rows);
            }
        } else {
            const Failure error = Failure::of(failure);
            bool reported = true;
            // A 403 means the account may not see the list, so the stored rows go. After other
            // failures they stay.
            if (error.status == 403) {
                if (name == u"managers")
                    setManagers({});
                else if (name == u"teams")
                    setTeams({});
                else if (name == u"workers")
                    setWorkers({});
                else
                    setTasks({});
                // A refusal of managers or tasks is passed over silently; one of teams or workers
                // is reported.
                reported = name == u"teams" || name == u"workers";
            } else if (name == u"tasks") {
                // The earlier index rows are carried over, because setTasks below replaces the
                // whole list.
                indexRows = plainTasks(m_tasks, true);
            }
            if (reported)
                failures.append(name + QStringLiteral(" · ") + error.message);
        }
        // Reached whether the teams request succeeded or failed, so the checking state does not
        // outlast it.
        if (name == u"teams")
            setCheckingRoomAccess(false);
    }

    // The task index and the project workflows.
    QSet<QString> previousTasks;
    // Collected before setTasks replaces the list. Only plain tasks count, so a workflow node that
    // disappears does not clear a selection.
    for (const WorkItemRecord& record : records()) {
        if (!record.workflowNode() && !record.projectSummary())
            previousTasks.insert(record.id());
    }
    {
        std::optional<ProjectTasks::WorkflowRows> workflows;
        std::exception_ptr failure;
        try {
            workflows = co_await ProjectTasks::fetch(*m_api, account, revisionCurrent);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!revisionCurrent())
            co_return;
        if (!failure) {
            setTasks(ProjectTasks::merge(indexRows, workflows->rows));
            if (workflows->unavailable > 0)
                failures.append(QString::number(workflows->unavailable) + QStringLiteral(" 个项目的工作流暂不可用"));
        } else {
            const Failure error = Failure::of(failure);
            if (error.unauthorized) {
                co_await logout(true);
                co_return;
            }
            // These two answers are taken as having no project workflows: only the index rows
            // remain, and no error is added.
            if (error.status == 403 || error.status == 404) {
                setTasks(indexRows);
            } else {
                // Workflow rows from the previous load are kept beside the new index rows until a
                // later fetch succeeds.
                setTasks(ProjectTasks::merge(indexRows, plainTasks(m_tasks, false)));
                failures.append(QStringLiteral("项目 · ") + error.message);
            }
        }
        setTaskIndexComplete(complete);
        // Only a complete index proves that a missing task is gone. With a and b before and only b
        // now, a is removed from the selection; with a partial index nothing is.
        if (complete) {
            QSet<QString> remaining;
            for (const WorkItemRecord& record : records())
                remaining.insert(record.id());
            clearTaskSelection(previousTasks - remaining);
        }
    }

    // The archived task rooms.
    {
        std::optional<NBCore::JSONObject> reply;
        std::exception_ptr failure;
        try {
            const QStringList path{QStringLiteral("task-rooms"), QStringLiteral("archived")};
            reply = co_await RequestHelpers::controllerJSON(*m_api, account, path);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!revisionCurrent())
            co_return;
        if (!failure) {
            setArchived(RequestHelpers::rows(*reply, u"rooms"));
            setArchiveLoaded(true);
            // Drafts still queued for an archived room are marked failed and its cache is
            // discarded. When the request fails, the earlier archive list stays as it was.
            for (const NBCore::JSONObject& row : std::as_const(m_archived)) {
                const QString room = RequestHelpers::text(row, u"room_id");
                pauseQueue(room);
                discardCache(room);
            }
        } else {
            failures.append(QStringLiteral("归档列表 · ") + Failure::of(failure).message);
        }
    }
    if (!revisionCurrent())
        co_return;

    // Runs after the lists above are stored, so access is judged by the newest rows. The loop goes
    // over a copy, which stays intact if clearRoom changes the original set.
    for (const QString& room : QSet<QString>(m_knownPrivateRooms)) {
        if (!canAccessRoom(room))
            clearRoom(room, true);
    }
    // Tasks in archived rooms are left out, which is why this step follows the archive request. An
    // incomplete index leaves the updates untouched.
    if (complete) {
        QList<WorkItemRecord> open;
        for (const WorkItemRecord& record : records()) {
            if (!isArchived(record.room()))
                open.append(record);
        }
        editTaskUpdates([&](RoomTaskUpdates& updates) { updates.refresh(open); });
    }
    if (agentIDs() != previousAgents) {
        for (const QString& room : m_matrix.rooms.keys())
            rebuild(room);
    }
    // With no failures the earlier error is cleared; otherwise each message gets its own line.
    setResourceError(failures.isEmpty() ? std::nullopt : std::optional(failures.join(u'\n')));
    setResourcesReady(true);
    co_await restoreCache(account);
    // The workspace may have been destroyed while the cache was being restored, so no member may
    // be touched before this check.
    if (!self)
        co_return;
    selectInitial();
}

// Takes removed tasks out of each place that can point at them: the preview, the open outputs, the
// selected task, the top of the board and the history.
void Workspace::clearTaskSelection(const QSet<QString>& removed)
{
    if (removed.isEmpty())
        return;
    if (m_preview) {
        if (const std::optional<WorkItemRecord> task = m_preview->task(); task && removed.contains(task->id()))
            setPreview(std::nullopt);
    }
    if (removed.contains(m_work.outputs.task))
        editWork([](WorkSelection& work) { work.outputs = FileLocation(); });
    if (m_work.task && removed.contains(*m_work.task))
        editWork([](WorkSelection& work) { work.task.reset(); });
    if (m_work.boardTop && removed.contains(*m_work.boardTop))
        editWork([](WorkSelection& work) { work.boardTop.reset(); });
    // An entry is dropped when either its task or its outputs belong to a removed task, so going
    // back cannot lead there.
    const auto leadsToRemoved = [&](const HistoryEntry& entry) {
        return (entry.work.task && removed.contains(*entry.work.task)) || removed.contains(entry.work.outputs.task);
    };
    // The search comes first so that editHistory is not called when no entry would go.
    if (std::any_of(m_history.cbegin(), m_history.cend(), leadsToRemoved))
        editHistory([&](QList<HistoryEntry>& history) { history.removeIf(leadsToRemoved); });
}

} // namespace Nembra
