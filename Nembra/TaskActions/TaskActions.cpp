/*
 * Works out the menu entries of a room and runs the chosen one in two stages: choose() records a
 * pending cancellation or operation, and confirm() clears it and starts the matching coroutine.
 * The changed signal announces what the entries depend on, alertChanged what the open confirmation
 * shows. cancel() and modify() copy what they need before their first wait, because the members
 * may change meanwhile, and check the account after a wait before they touch the workspace again.
 */
#include "Nembra/TaskActions/TaskActions.h"

#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Workspace/Workspace.h"

#include <memory>

namespace Nembra {

namespace {

// The order here is the order of the entries in items(), and choose() accepts no operation missing
// from it.
const RoomOperation operations[] = {RoomOperation::Archive, RoomOperation::Unarchive, RoomOperation::Delete};

// Stands in for comparing whole records. The order counts: [a, b] and [b, a] differ, so reordered
// targets signal a change and make cancel() ask again.
QStringList ids(const QList<WorkItemRecord>& records)
{
    QStringList found;
    for (const WorkItemRecord& record : records)
        found.append(record.id());
    return found;
}

QString titles(const QList<WorkItemRecord>& records)
{
    QStringList found;
    for (const WorkItemRecord& record : records)
        found.append(record.title());
    return found.join(u'、');
}

// Whether `workspace` is still signed in as `account`.
bool sameAccount(const QPointer<Workspace>& workspace, const QUuid& account)
{
    if (!workspace)
        return false;
    const std::optional<NBCore::AccountSession> session = workspace->session();
    return session && session->id() == account;
}

} // namespace

TaskActions::TaskActions(QObject* parent) : QObject(parent) {}

void TaskActions::setWorkspace(Workspace* workspace)
{
    if (workspace == m_workspace)
        return;
    // Also drops the connections a subclass made from the old workspace to this object, so
    // subclasses need not undo theirs.
    if (m_workspace)
        m_workspace->disconnect(this);
    m_workspace = workspace;
    if (workspace) {
        for (auto signal : {&Workspace::tasksChanged, &Workspace::changingTaskChanged})
            connect(workspace, signal, this, &TaskActions::changed);
        // The deletion message lists task titles from the live records, so an open confirmation
        // must be read again when they change.
        connect(workspace, &Workspace::tasksChanged, this, &TaskActions::alertChanged);
    }
    emit changed();
}

Workspace* TaskActions::workspace() const
{
    return m_workspace;
}

void TaskActions::setRoom(const QString& room)
{
    if (room == m_room)
        return;
    m_room = room;
    emit changed();
    emit alertChanged();
}

void TaskActions::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit alertChanged();
}

void TaskActions::setPermissions(const NBCore::JSONObject& permissions)
{
    if (permissions == m_permissions)
        return;
    m_permissions = permissions;
    emit changed();
}

void TaskActions::setTargets(const QList<WorkItemRecord>& targets)
{
    const bool same = ids(targets) == ids(m_targets);
    // Records with the same ids still replace the old ones, without a signal, so m_targets holds
    // the latest copies.
    m_targets = targets;
    if (!same)
        emit changed();
}

QList<WorkItemRecord> TaskActions::records() const
{
    return m_workspace ? m_workspace->records() : QList<WorkItemRecord>();
}

bool TaskActions::allowed(RoomOperation operation) const
{
    return RoomOperations::allowed(operation, m_permissions, m_room, records());
}

bool TaskActions::shown() const
{
    return !m_targets.isEmpty() || std::any_of(std::begin(operations), std::end(operations), [&](RoomOperation operation) { return allowed(operation); });
}

bool TaskActions::enabled() const
{
    return m_workspace && !m_workspace->changingTask();
}

QVariantList TaskActions::items() const
{
    QVariantList found;
    const auto add = [&](const QString& action, const QString& text, bool destructive) {
        found.append(QVariantMap{{QStringLiteral("action"), action}, {QStringLiteral("text"), text}, {QStringLiteral("destructive"), destructive}});
    };
    if (!m_targets.isEmpty())
        add(QStringLiteral("cancel"), QStringLiteral("取消任务"), true);
    for (RoomOperation operation : operations) {
        if (allowed(operation))
            add(rawValue(operation), title(operation), operation == RoomOperation::Delete);
    }
    return found;
}

void TaskActions::setReason(const QString& reason)
{
    if (reason == m_reason)
        return;
    m_reason = reason;
    emit reasonChanged();
}

QString TaskActions::cancelMessage() const
{
    // The task titles are appended after arg() has run, so a %1 inside one of them stays as
    // written.
    return QStringLiteral("将取消「%1」中的未完成工作，保留已有结果。\n").arg(m_title) + titles(m_confirmed);
}

QString TaskActions::operationName() const
{
    return m_operation ? rawValue(*m_operation) : QString();
}

QString TaskActions::operationTitle() const
{
    return m_operation ? title(*m_operation) : QString();
}

QString TaskActions::operationMessage() const
{
    if (!m_operation)
        return {};
    // Both values go into one arg() call, which substitutes in a single pass; chained calls would
    // replace a %2 that occurs in the title.
    const QString head = QStringLiteral("「%1」\n%2\n").arg(m_title, m_room);
    switch (*m_operation) {
    case RoomOperation::Archive:
        return head + QStringLiteral("归档后所有成员只能回看消息和产物，排队消息暂停。归档不会取消正在执行的任务。");
    case RoomOperation::Unarchive:
        return head + QStringLiteral("恢复后成员可以继续协作。暂停的排队消息需要手动重试。");
    case RoomOperation::Delete:
        return head + QStringLiteral("将永久删除房间全部消息及关联任务文件，无法恢复。\n") + titles(RoomOperations::affected(m_room, records()));
    }
    return {};
}

void TaskActions::choose(const QString& action)
{
    if (action == u"cancel") {
        m_confirmed = m_targets;
        // A cancellation and an operation are not pending together: each branch clears the other's
        // state, and confirm() relies on it.
        m_operation.reset();
        m_cancelling = true;
    } else {
        const auto* chosen = std::find_if(std::begin(operations), std::end(operations),
                                          [&](RoomOperation operation) { return rawValue(operation) == action; });
        if (chosen == std::end(operations))
            return;
        m_cancelling = false;
        m_operation = *chosen;
    }
    emit alertChanged();
}

void TaskActions::dismiss()
{
    if (!m_cancelling && !m_operation)
        return;
    m_cancelling = false;
    m_operation.reset();
    emit alertChanged();
}

void TaskActions::confirm()
{
    if (m_cancelling) {
        if (!reasonGiven())
            return;
        const QList<WorkItemRecord> confirmed = m_confirmed;
        dismiss();
        cancel(confirmed, m_reason);
    } else if (m_operation) {
        // Copied first, because dismiss() empties m_operation.
        const RoomOperation operation = *m_operation;
        dismiss();
        modify(operation);
    }
}

QCoro::Task<> TaskActions::cancel(QList<WorkItemRecord> targets, QString reason)
{
    const QPointer<TaskActions> self(this);
    const QPointer<Workspace> store = m_workspace;
    const std::optional<NBCore::AccountSession> snapshot = store ? store->session() : std::nullopt;
    // No wait lies between this test of the busy flag and setting it below, so a second
    // confirmation on the same thread cannot slip in.
    if (!snapshot || store->changingTask() || targets.isEmpty())
        co_return;
    // The targets may have been replaced while the confirmation was open. Having confirmed [a, b]
    // when the menu now holds [a] sends nothing and asks the user to confirm anew.
    if (ids(targets) != ids(m_targets)) {
        store->setError(QStringLiteral("待取消任务已变化，请重新确认。"));
        co_return;
    }
    const QUuid account = snapshot->id();
    const Reload reload = m_reload;
    store->setChangingTask(true);
    store->setTaskNotice(std::nullopt);
    // Shared with the lambda, so that the count is still readable here after a failure ended the
    // loop early.
    auto done = std::make_shared<qsizetype>(0);

    const Workspace::Operation sendAll = [store, account, targets, reason, done](NBCore::AccountSession session) -> QCoro::Task<> {
        for (const WorkItemRecord& target : targets) {
            if (!sameAccount(store, account))
                co_return;
            const QList<WorkItemRecord>& records = store->records();
            const auto current = std::find_if(records.cbegin(), records.cend(), [&](const WorkItemRecord& r) { return r.id() == target.id(); });
            // Records can change while earlier cancellations are awaited, so each target is
            // compared with its confirmed state just before its request. A target gone, of another
            // status or in an archived room ends the loop with this local 409.
            if (current == records.cend() || current->status() != target.status() || store->isArchived(target.room()))
                throw NBCore::APIError::http(409, QStringLiteral("任务已变化，请先刷新。"));
            const CancellationProjection projection = co_await cancelTask(store->api(), session, target, reason);
            if (!sameAccount(store, account))
                co_return;
            // Counted once the request has returned without throwing: if the second of three
            // fails, the count is 1 and the notice still reads 1 / 3.
            ++*done;
            store->setTaskNotice(targets.size() == 1 ? description(projection)
                                                     : QStringLiteral("已确认取消 %1 / %2 个任务，保留已有结果。").arg(*done).arg(targets.size()));
        }
    };
    // The captures live in the closure and not in the coroutine's frame, so sendAll is a named
    // local that outlasts this wait.
    co_await store->perform(nullptr, sendAll);
    if (!sameAccount(store, account))
        co_return;
    // The reason is kept after a partial run, for another attempt. The menu object itself may be
    // destroyed during the waits, hence the test of self.
    if (*done == targets.size() && self)
        self->setReason(QString());
    co_await store->refresh(*snapshot);
    if (!sameAccount(store, account))
        co_return;
    if (reload)
        co_await reload();
    // Released last, so enabled() stays false until the refresh and the reload are through.
    if (sameAccount(store, account))
        store->setChangingTask(false);
}

QCoro::Task<> TaskActions::modify(RoomOperation operation)
{
    const QPointer<Workspace> store = m_workspace;
    const std::optional<NBCore::AccountSession> snapshot = store ? store->session() : std::nullopt;
    if (!snapshot || store->changingTask())
        co_return;
    const QUuid account = snapshot->id();
    const Reload reload = m_reload;
    // setRoom() may switch m_room during the waits; the operation must stay with the room that was
    // confirmed.
    const QString room = m_room;
    store->setChangingTask(true);
    store->setTaskNotice(std::nullopt);

    const Workspace::Operation change = [store, operation, room](NBCore::AccountSession session) -> QCoro::Task<> {
        if (store)
            co_await store->changeRoom(operation, room, session);
    };
    co_await store->perform(nullptr, change);
    if (!sameAccount(store, account))
        co_return;
    co_await store->refresh(*snapshot);
    if (!sameAccount(store, account))
        co_return;
    if (operation != RoomOperation::Delete && reload)
        co_await reload();
    if (sameAccount(store, account))
        store->setChangingTask(false);
}

} // namespace Nembra
