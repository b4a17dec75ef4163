/*
 * Lists the output files of a set of tasks and publishes them as rows of a flat model. setTasks()
 * starts a run with a fresh token, loadAll() goes through the tasks one at a time, and load()
 * stores each result in m_files or m_failed and calls publish(), which rebuilds the rows from
 * those two. A cancelled token marks a run as outdated, so coroutines check it, and that the model
 * still exists, after each wait and before they touch a member.
 */
#include "Nembra/DependencyMap/NodeFiles.h"

#include "Nembra/Library/FileListings.h"
#include "Nembra/Library/FileRowModel.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

NodeFiles::NodeFiles(Workspace* workspace, QObject* parent) : KeyedListModel(parent), m_workspace(workspace) {}

// A listing still under way then finds its token cancelled when it resumes.
NodeFiles::~NodeFiles()
{
    if (m_token)
        m_token->cancel();
}

int NodeFiles::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a row has no children.
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant NodeFiles::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.rows[index.row()];
    switch (role) {
    case KindRole: return row.kind;
    case Qt::DisplayRole:
    case TextRole: return row.text;
    case TaskRole: return row.task;
    case NameRole: return row.name;
    case DetailRole: return row.detail;
    case IconRole: return row.icon;
    case PathRole: return row.path;
    case LabelRole: return row.label;
    default: return {};
    }
}

QHash<int, QByteArray> NodeFiles::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "text"},     {TaskRole, "task"}, {NameRole, "name"},
            {DetailRole, "detail"}, {IconRole, "icon"}, {PathRole, "path"}, {LabelRole, "label"}};
}

// The key and the file index have no role, so they are not compared.
QList<int> NodeFiles::Row::changedRoles(const Row& old, const Row& next)
{
    QList<int> roles;
    const auto differs = [&](auto field, Role role) {
        if (old.*field != next.*field)
            roles.append(role);
    };
    differs(&Row::kind, KindRole);
    differs(&Row::text, TextRole);
    differs(&Row::task, TaskRole);
    differs(&Row::name, NameRole);
    differs(&Row::detail, DetailRole);
    differs(&Row::icon, IconRole);
    differs(&Row::path, PathRole);
    differs(&Row::label, LabelRole);
    return roles;
}

// Stays false during loading, so a view doesn't announce an empty list too early. With no tasks at
// all it is true once loading has ended.
bool NodeFiles::empty() const
{
    if (m_loading || !m_failed.isEmpty())
        return false;
    return std::all_of(m_files.cbegin(), m_files.cend(), [](const QList<WorkFile>& files) { return files.isEmpty(); });
}

void NodeFiles::setTasks(const QList<WorkItemRecord>& tasks)
{
    QStringList ids;
    ids.reserve(tasks.size());
    for (const WorkItemRecord& task : tasks)
        ids.append(task.id());
    // Only a list set before counts as a repeat: without the token test, a first call with no
    // tasks would equal the initially empty m_ids and be skipped.
    if (m_token && ids == m_ids)
        return;
    if (m_token)
        m_token->cancel();
    m_tasks = tasks;
    m_ids = ids;
    m_token = std::make_shared<ConnectionToken>(ConnectionKey{});
    m_files.clear();
    m_failed.clear();
    // Set before loadAll(), which runs at once up to its first wait and, for an empty list,
    // finishes and clears the flag within this call.
    m_loading = true;
    publish();
    loadAll(tasks, m_token);
}

// Uses the current token, so a later setTasks() with other ids also drops this result. An id that
// is not listed does nothing.
void NodeFiles::reload(const QString& task)
{
    for (const WorkItemRecord& record : std::as_const(m_tasks)) {
        if (record.id() == task) {
            load(record, m_token);
            return;
        }
    }
}

void NodeFiles::open(int row)
{
    // Title and reload rows carry no file index, so only file rows go further.
    if (row < 0 || row >= m_rows.rows.size() || m_rows.rows[row].kind != u"file" || !m_workspace)
        return;
    const Row& entry = m_rows.rows[row];
    m_workspace->setPreview(m_files.value(entry.task).value(entry.file));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<> NodeFiles::loadAll(QList<WorkItemRecord> tasks, std::shared_ptr<ConnectionToken> token)
{
    QPointer<NodeFiles> self(this);
    for (const WorkItemRecord& task : tasks) {
        if (token->cancelled() || !self)
            co_return;
        co_await load(task, token);
    }
    if (!self || token->cancelled())
        co_return;
    m_loading = false;
    publish();
}

QCoro::Task<> NodeFiles::load(WorkItemRecord task, std::shared_ptr<ConnectionToken> token)
{
    QPointer<NodeFiles> self(this);
    const std::optional<NBCore::AccountSession> account = m_workspace ? m_workspace->session() : std::nullopt;
    // Without a session the task gets neither files nor a failure mark.
    if (!account)
        co_return;
    std::optional<QList<WorkFile>> files;
    try {
        // An exception leaves `files` empty, which counts as a failure below, and does not stop
        // loadAll() from going on to the next task.
        files = co_await FileListings::outputs(m_workspace->api(), *account, task);
    } catch (const std::exception&) {
    }
    if (!self || token->cancelled())
        co_return;
    if (!files) {
        m_failed.insert(task.id());
    } else {
        // The account may have changed during the wait; files listed for the earlier one must not
        // appear under the new one.
        const std::optional<NBCore::AccountSession> now = m_workspace ? m_workspace->session() : std::nullopt;
        if (!now || now->id() != account->id())
            co_return;
        m_files.insert(task.id(), *files);
        m_failed.remove(task.id());
    }
    publish();
}

namespace {

// A row of one task that is not a file.
NodeFiles::Row line(const QString& kind, const QString& task, const QString& text)
{
    NodeFiles::Row row;
    row.key = kind + u'/' + task;
    row.kind = kind;
    row.text = text;
    row.task = task;
    return row;
}

} // namespace

void NodeFiles::publish()
{
    QList<Row> next;
    // Goes by the number of tasks asked for, not by how many have files.
    const bool titled = m_tasks.size() >= 2;
    for (const WorkItemRecord& task : std::as_const(m_tasks)) {
        const QString id = task.id();
        // Files from an earlier successful listing stay below the reload line.
        if (m_failed.contains(id))
            next.append(line(QStringLiteral("reload"), id, QStringLiteral("重新加载 · ") + task.title()));
        const QList<WorkFile> files = m_files.value(id);
        if (files.isEmpty())
            continue;
        if (titled)
            next.append(line(QStringLiteral("title"), id, task.title()));
        for (qsizetype i = 0; i < files.size(); ++i) {
            const FileRowEntry entry = rowEntry({files[i]}, {});
            // The values follow the order of Row's fields. The third file of task "a" has the key
            // "file/a/2", distinct from "title/a" and "reload/a".
            next.append({QStringLiteral("file/%1/%2").arg(id).arg(i), QStringLiteral("file"), entry.name, id, entry.name,
                         entry.detail, entry.icon, entry.path, entry.label, int(i)});
        }
    }
    updateRows(m_rows, std::move(next));
    emit stateChanged();
}

} // namespace Nembra
