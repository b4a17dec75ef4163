/*
 * Loads one task's details piece by piece and turns them into the rows and button states of its
 * panel. Each load takes a new generation number, and a reply is stored only while that number and
 * the account are still the current ones. `changed` is emitted as pieces arrive; it also drops the
 * cached event rows, while `traceChanged` does the same for the trace rows. The trace is fetched
 * on request, with a generation of its own. The other getters compute their answer from the item,
 * the loaded replies and the workspace on every call.
 */
#include "Nembra/Workbench/TaskPanel.h"


#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Workspace/InboxJump.h"
#include "Nembra/Library/FileListings.h"
#include "Nembra/Library/FileRowModel.h"
#include "Nembra/Library/MarkdownDocument.h"
#include "Nembra/Links/LinkFollower.h"
#include "Nembra/Dashboard/AssignmentProgress.h"
#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/NetworkSession.h"

#include <QVariantMap>

namespace Nembra {

using NBCore::JSONObject;
using NBCore::JSONValue;
using RequestHelpers::text;

namespace {

// A description or result shows an object's "note" in place of the whole object.
QString shown(const JSONValue& value)
{
    if (const JSONObject* object = value.objectPtr()) {
        // A note that is not a text falls through to the formatted object. An empty note is
        // returned as it is, and sections() then leaves a result with that value out.
        if (const QString* note = object->stringPtr(u"note"))
            return *note;
    }
    return JSONDisplay::formatted(value);
}

// The three entries every section has; sections() adds further ones, such as "value" or "rows",
// for the kinds that need them.
QVariantMap section(const QString& kind, const QString& title, const QString& body = {})
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("title"), title}, {QStringLiteral("body"), body}};
}

} // namespace

TaskPanel::TaskPanel(Workspace* workspace, WorkItemRecord item, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_item(std::move(item))
{
    // Stored before the first load, so that setItem has a key to compare with.
    m_loadKey = loadKey();
    // First, so that every other receiver already reads the new lists.
    connect(this, &TaskPanel::changed, this, [this] { m_eventRows.reset(); });
    connect(this, &TaskPanel::traceChanged, this, [this] { m_traceRows.reset(); });
    // The rooms decide what the room buttons show, so a change in the list counts as a change of
    // the panel.
    if (workspace)
        connect(workspace, &Workspace::conversationsChanged, this, &TaskPanel::changed);
    // A QCoro task starts at once, so this runs up to its first wait inside the constructor,
    // before outside code can connect to the signals.
    load();
}

void TaskPanel::setItem(WorkItemRecord item)
{
    m_item = std::move(item);
    // Fetches again when the status, the room or the room's archived state differs. With the same
    // key the loaded replies stay, and the signal below alone makes views read the new item.
    if (const QString key = loadKey(); key != m_loadKey) {
        m_loadKey = key;
        load();
    }
    emit changed();
}

QString TaskPanel::loadKey() const
{
    const bool archived = m_workspace && m_workspace->isArchived(m_item.room());
    // The line breaks keep neighbouring fields from running together into the same text.
    return m_item.status() + u'\n' + m_item.room() + u'\n' + (archived ? u'1' : u'0');
}

QString TaskPanel::title() const
{
    return m_item.title();
}

void TaskPanel::retry()
{
    // The returned task is dropped, but the coroutine runs on to its end; reload() is the form a
    // caller can await.
    load();
}

QCoro::Task<> TaskPanel::reload()
{
    return load();
}

// Whether a reply may still be stored: no newer load has begun, the workspace is alive, and the
// same account is signed in. Without this a slow reply could overwrite the data of a later load.
bool TaskPanel::current(quint64 generation, const QUuid& account) const
{
    if (generation != m_generation || !m_workspace)
        return false;
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    return session && session->id() == account;
}

QCoro::Task<> TaskPanel::load()
{
    // The panel may be destroyed during any wait below, so this pointer is tested before a member
    // is touched again.
    QPointer<TaskPanel> self(this);
    // Without a session nothing is cleared or announced, and the earlier data stays.
    const std::optional<NBCore::AccountSession> session = m_workspace ? m_workspace->session() : std::nullopt;
    if (!session)
        co_return;
    const NBCore::AccountSession account = *session;
    // Raising the number makes every load still waiting give up at its next check.
    const quint64 generation = ++m_generation;
    // A copy, as setItem may replace m_item during a wait and the replies must be checked against
    // the task they were requested for.
    const WorkItemRecord item = m_item;
    m_errors.clear();
    m_detail = {};
    m_meta = {};
    m_permissions = {};
    m_files.clear();
    m_loading = true;
    emit changed();
    // Every step below ends by asking this before it writes.
    const auto still = [self, generation, id = account.id()] { return self && self->current(generation, id); };

    // The archive state of the task's room. A failure here adds an error line and the load goes
    // on; archived() then has just the workspace to ask.
    if (!item.room().isEmpty()) {
        QStringList archive(QStringLiteral("task-rooms"));
        archive << item.room() << QStringLiteral("archive");
        try {
            JSONObject reply = co_await RequestHelpers::controllerJSON(m_workspace->api(), account, archive);
            if (!still())
                co_return;
            m_permissions = std::move(reply);
        } catch (const std::exception& error) {
            if (!still())
                co_return;
            m_errors.append(QStringLiteral("房间权限 · ") + userMessage(error));
        }
        emit changed();
    }

    // A project summary needs no task request: its list row is the detail, and the meta and files
    // stay empty.
    if (item.projectSummary()) {
        m_detail = item.raw();
    } else if (item.workflowNode()) {
        // The list row is put in first, so there is something to show and to read files from when
        // the request fails.
        m_meta = item.raw();
        try {
            const JSONObject reply = co_await RequestHelpers::controllerJSON(m_workspace->api(), account, item.path(), item.query());
            if (!still())
                co_return;
            // A reply about another task is thrown into the catch below and ends up as an error
            // line like a failed request.
            if (text(reply, u"task_id") != item.key() || text(reply, u"project_id") != item.project())
                throw NBCore::APIError::invalidResponse();
            for (const auto& [key, value] : reply)
                m_meta.insert(key, value);
            // The merged object serves as both detail and meta, so the lookups in sections() find
            // a node's fields in either.
            m_detail = m_meta;
        } catch (const std::exception& error) {
            if (!still())
                co_return;
            m_errors.append(QStringLiteral("项目节点 · ") + userMessage(error));
        }
        // Runs after a failure too, and then reads the files from the list row alone.
        m_files = WorkItemRecord(m_meta).projectFiles();
    } else {
        // Other tasks take three requests in turn: summary, meta and outputs. Each has its own
        // try, so one failure costs its own part and one error line while the others still show.
        QStringList metaPath = item.path();
        metaPath << QStringLiteral("meta");
        try {
            const JSONObject reply = co_await RequestHelpers::controllerJSON(m_workspace->api(), account, item.path(), item.query());
            if (!still())
                co_return;
            const JSONObject* task = reply.objectPtr(u"task");
            // The task object must be present and carry the requested id and team.
            if (!task || text(*task, u"id") != item.key() || text(*task, u"team") != item.team())
                throw NBCore::APIError::invalidResponse();
            m_detail = *task;
        } catch (const std::exception& error) {
            if (!still())
                co_return;
            m_errors.append(QStringLiteral("概要 · ") + userMessage(error));
        }
        emit changed();
        try {
            JSONObject reply = co_await RequestHelpers::controllerJSON(m_workspace->api(), account, metaPath, item.query());
            if (!still())
                co_return;
            m_meta = std::move(reply);
        } catch (const std::exception& error) {
            if (!still())
                co_return;
            m_errors.append(QStringLiteral("事件 · ") + userMessage(error));
        }
        emit changed();
        try {
            QList<WorkFile> files = co_await FileListings::outputs(m_workspace->api(), account, item);
            if (!still())
                co_return;
            m_files = std::move(files);
        } catch (const std::exception& error) {
            if (!still())
                co_return;
            m_errors.append(QStringLiteral("产物 · ") + userMessage(error));
        }
    }
    // A load overtaken during its last wait has returned by now, so it does not clear the flag
    // while the newer one is still running.
    m_loading = false;
    emit changed();
}

QList<WorkItemRecord> TaskPanel::related() const
{
    QList<WorkItemRecord> result;
    if (!m_workspace)
        return result;
    for (const WorkItemRecord& record : m_workspace->records()) {
        if (m_item.related(record))
            result.append(record);
    }
    return result;
}

// Builds the panel from top to bottom; the order of the appends is the order of the sections.
// Parts without data are mostly left out, but the owner line and the description are added
// regardless.
QVariantList TaskPanel::sections() const
{
    QVariantList result;
    const QList<WorkItemRecord> related = this->related();
    QList<WorkItemRecord> children;
    for (const WorkItemRecord& record : related) {
        if (record.parent() == m_item.key())
            children.append(record);
    }
    const bool complete = m_workspace && m_workspace->taskIndexComplete();
    const AssignmentProgress progress = AssignmentProgress::of(m_item, children, complete);
    // Without a known total there is no bar. With 3 of 4 done the value is 0.75; the test for zero
    // avoids a division by it.
    if (progress.total) {
        QVariantMap bar = section(QStringLiteral("progress"), QStringLiteral("子任务进度 · %1 / %2").arg(progress.done).arg(*progress.total));
        bar.insert(QStringLiteral("value"), *progress.total > 0 ? double(progress.done) / *progress.total : 0.0);
        result.append(bar);
    }
    // The owner, the team and the times as stored, the same texts the event list shows.
    QStringList who;
    for (const QString& part : {m_item.owner(), m_item.team()}) {
        if (!part.isEmpty())
            who.append(part);
    }
    result.append(section(QStringLiteral("line"), who.join(QStringLiteral("  ·  "))));

    // The detail wins as soon as it has the field, even when the value is null; the meta is asked
    // only when the field is absent.
    const JSONValue* spec = m_detail.contains(u"spec") ? m_detail.find(u"spec") : m_meta.find(u"spec");
    QVariantMap about = section(QStringLiteral("description"), QStringLiteral("任务说明"), m_item.key());
    // The section is there even without a description, with the task key as its body; this flag
    // tells the view whether there is a text.
    about.insert(QStringLiteral("shown"), spec && !spec->isNull());
    const QString markdown = spec && !spec->isNull() ? shown(*spec) : QString();
    about.insert(QStringLiteral("text"), markdown);
    // The description and the result summary are Markdown documents as the file preview shows them: a row
    // per line in the message writer's rich text, which escapes all it did not make; links through openLink.
    const auto rows = [](const QString& text) {
        QVariantList lines;
        for (const MarkdownDocument::Row& row : MarkdownDocument::rowsOf(text))
            lines.append(QVariantMap{{QStringLiteral("rich"), row.rich()}, {QStringLiteral("spacer"), row.spacer},
                                     {QStringLiteral("pointSize"), row.pointSize()}, {QStringLiteral("level"), row.level}});
        return lines;
    };
    about.insert(QStringLiteral("rows"), rows(markdown));
    result.append(about);

    if (const JSONObject* cancellation = m_detail.objectPtr(u"cancellation")) {
        result.append(section(QStringLiteral("line"), QStringLiteral("取消原因 · ") + text(*cancellation, u"reason")));
        // A projection text that is neither "pending" nor "applied" gives no notice, while the
        // reason line above still shows.
        if (const auto projection = cancellationProjection(text(m_detail, u"cancellationProjection")))
            result.append(section(QStringLiteral("notice"), description(*projection)));
    }
    // Waiting for acceptance takes precedence over a next step, so at most one of the two appears.
    if (progress.awaitingReview) {
        result.append(section(QStringLiteral("notice"), QStringLiteral("等待负责人验收")));
    } else if (progress.current) {
        QVariantMap next = section(QStringLiteral("next"),
                                   QStringLiteral("下一步 · %1（%2）").arg(progress.current->title(), progress.current->stage()));
        // The view can hand this id to openNode.
        next.insert(QStringLiteral("id"), progress.current->id());
        result.append(next);
    }
    if (const QStringList dependencies = m_item.dependencies(); !dependencies.isEmpty()) {
        QStringList names;
        for (const QString& key : dependencies) {
            // A dependency among the related tasks is shown by its title, any other by its bare
            // key.
            const auto match = std::find_if(related.cbegin(), related.cend(), [&](const WorkItemRecord& r) { return r.key() == key; });
            names.append(match == related.cend() ? key : match->title());
        }
        result.append(section(QStringLiteral("line"), QStringLiteral("前置依赖 · ") + names.join(u"、")));
    }
    const QString start = text(m_meta, u"created_at");
    const QString end = m_item.endTime(m_detail, m_meta);
    // No line when a duration cannot be worked out from the two times.
    if (const std::optional<QString> duration = WorkItemRecord::duration(start, end))
        result.append(section(QStringLiteral("line"), QStringLiteral("总耗时 · ") + *duration));
    const QList<std::pair<QString, QString>> results{{QStringLiteral("summary"), QStringLiteral("结果摘要")},
                                                     {QStringLiteral("resultStatus"), QStringLiteral("结果状态")},
                                                     {QStringLiteral("handoff"), QStringLiteral("交接")}};
    for (const auto& [key, heading] : results) {
        // The detail is asked first, then the meta, and for the result status also the meta's
        // other spelling. A null in the detail ends the search, and the heading is skipped.
        const JSONValue* value = m_detail.find(key);
        if (!value)
            value = m_meta.find(key);
        if (!value && key == u"resultStatus")
            value = m_meta.find(u"result_status");
        if (!value || value->isNull())
            continue;
        if (const QString body = shown(*value); !body.isEmpty()) {
            QVariantMap entry = section(QStringLiteral("result"), heading, body);
            // The summary alone gets Markdown rows; the other results have just their plain body.
            if (key == u"summary")
                entry.insert(QStringLiteral("rows"), rows(body));
            result.append(entry);
        }
    }
    if (!start.isEmpty()) {
        // Without an end time a finished task reads "结束时间未知", and an unfinished one "至今", up to
        // now.
        const QString until = !end.isEmpty() ? end : m_item.finished() ? QStringLiteral("结束时间未知") : QStringLiteral("至今");
        result.append(section(QStringLiteral("notice"), start + QStringLiteral(" → ") + until));
    }
    if (!m_files.isEmpty()) {
        QVariantList rows;
        // The rows keep the order of m_files, because openFile takes a position in that list.
        for (const WorkFile& file : m_files)
            rows.append(rowValues(file));
        QVariantMap files = section(QStringLiteral("files"), QStringLiteral("任务产物"));
        files.insert(QStringLiteral("files"), rows);
        result.append(files);
    }
    for (const WorkItemRecord& child : std::as_const(children)) {
        QVariantMap node = section(QStringLiteral("node"), child.title(), child.stage());
        node.insert(QStringLiteral("id"), child.id());
        result.append(node);
    }
    return result;
}

QVariantList TaskPanel::events() const
{
    // Sorted and built on the first read after a change, then served from the cache until
    // `changed` resets it.
    if (m_eventRows)
        return *m_eventRows;
    QList<JSONObject> history = FeedContent::rows(m_meta, u"history");
    // Ordered by sequence number, then by time compared as text; entries equal in both keep the
    // order they came in. One without a number counts as 0, so it goes ahead of numbers 1 and 2.
    std::stable_sort(history.begin(), history.end(), [](const JSONObject& a, const JSONObject& b) {
        const auto seq = [](const JSONObject& entry) {
            const JSONValue* value = entry.find(u"seq");
            return value ? JSONDisplay::bytes(*value) : 0;
        };
        const qint64 left = seq(a), right = seq(b);
        if (left != right)
            return left < right;
        return text(a, u"ts") < text(b, u"ts");
    });
    QVariantList result;
    for (const JSONObject& entry : std::as_const(history)) {
        QStringList detail;
        // Empty parts are skipped, so no double gaps appear between the remaining ones.
        for (const char16_t* key : {u"ts", u"from", u"to", u"reason", u"note"}) {
            if (const QString part = text(entry, key); !part.isEmpty())
                detail.append(part);
        }
        result.append(QVariantMap{{QStringLiteral("title"), text(entry, u"action") + QStringLiteral(" · ") + text(entry, u"actor")},
                                  {QStringLiteral("detail"), detail.join(QStringLiteral("  "))}});
    }
    m_eventRows = result;
    return result;
}

QString TaskPanel::traceState() const
{
    // Rows come before an error: a trace loaded earlier stays visible when a later fetch fails.
    // "loading" is also the answer before the first fetch.
    if (m_trace)
        return QStringLiteral("rows");
    return m_traceError ? QStringLiteral("error") : QStringLiteral("loading");
}

QVariantList TaskPanel::traceRows() const
{
    if (m_traceRows)
        return *m_traceRows;
    QVariantList rows;
    if (!m_trace)
        return rows;
    for (const JSONObject& row : FeedContent::rows(*m_trace, u"traces")) {
        // Counts the objects in the list and nothing else: two objects and a text give 2. A
        // missing list gives 0.
        qsizetype observations = 0;
        if (const JSONValue* list = row.find(u"observations"); list && list->arrayPtr()) {
            for (const JSONValue& element : *list->arrayPtr())
                observations += element.objectPtr() != nullptr;
        }
        const QString json = JSONDisplay::formatted(JSONValue(row));
        rows.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("%1 · %2 项").arg(text(row, u"task_id")).arg(observations)},
                                {QStringLiteral("json"), json}});
    }
    m_traceRows = rows;
    return rows;
}

void TaskPanel::loadTrace()
{
    fetchTrace();
}

QCoro::Task<> TaskPanel::fetchTrace()
{
    QPointer<TaskPanel> self(this);
    const std::optional<NBCore::AccountSession> session = m_workspace ? m_workspace->session() : std::nullopt;
    if (!session)
        co_return;
    const NBCore::AccountSession account = *session;
    // Separate from the load's number, so a newer trace request overtakes an older one without
    // disturbing the details.
    const quint64 generation = ++m_traceGeneration;
    m_traceError.reset();
    emit traceChanged();
    const auto still = [self, generation, id = account.id()] {
        // Passing the panel's own generation makes that part of the test hold, so a reload of the
        // details does not discard the trace; the workspace and the account are still checked.
        return self && generation == self->m_traceGeneration && self->current(self->m_generation, id);
    };
    try {
        // The controller can stay silent for long while it assembles traces: a session of its own with
        // a 100 s idle limit, or a slow trace would fail as a lost connection.
        const NBCore::NetworkSession::Limits limits{std::chrono::seconds(100), std::chrono::seconds(120)};
        NBCore::APIClient traces(std::make_shared<NBCore::NetworkSession>(limits));
        // The path is spelled out from "api" and "v1" here because the client is called directly
        // with the controller's address.
        const QStringList path = QStringList{QStringLiteral("api"), QStringLiteral("v1")} + m_item.tracePath();
        JSONObject reply = co_await traces.perform<JSONObject>(account.controller(), path, account.accessToken(),
                                                               QStringLiteral("GET"), m_item.query(), std::nullopt,
                                                               limits.idle);
        if (!still())
            co_return;
        m_trace = std::move(reply);
    } catch (const std::exception& error) {
        if (!still())
            co_return;
        // A 503 gets a text of its own that points to the server's configuration; any other
        // failure is worded by userMessage.
        const auto* api = dynamic_cast<const NBCore::APIError*>(&error);
        m_traceError = api && api->kind() == NBCore::APIError::Kind::Http && api->status() == 503
                           ? QStringLiteral("Trace 暂不可用，请检查服务端可观测性配置。")
                           : userMessage(error);
    }
    emit traceChanged();
}

// Either source is enough: the fetched permissions or the workspace's own list. A flag that is
// missing or not a boolean does not count as true.
bool TaskPanel::archived() const
{
    if (const NBCore::JSONValue* flag = m_permissions.find(u"archived"); flag && flag->boolean() == true)
        return true;
    return m_workspace && m_workspace->isArchived(m_item.room());
}

// The tasks a cancellation may be offered for. An archived room gives none.
QList<WorkItemRecord> TaskPanel::targets() const
{
    if (!m_workspace || archived())
        return {};
    const std::optional<NBCore::Profile>& profile = m_workspace->profile();
    const std::optional<int> level = profile ? std::optional<int>(profile->permissionLevel) : std::nullopt;
    const QList<NBCore::JSONObject>& teams = m_workspace->teams();
    // An ordinary task or node is judged with its loaded detail, so the answer can change as the
    // load proceeds.
    if (!m_item.projectSummary())
        return m_item.canCancel(m_detail, level, teams) ? QList<WorkItemRecord>{m_item} : QList<WorkItemRecord>();
    // A project summary is not a target itself; it offers its workflow nodes, each judged by its
    // own list row. Nodes in archived rooms are left out.
    QList<WorkItemRecord> nodes;
    for (const WorkItemRecord& record : related()) {
        if (record.workflowNode() && !m_workspace->isArchived(record.room()) && record.canCancel(record.raw(), level, teams))
            nodes.append(record);
    }
    return nodes;
}

QString TaskPanel::taskRoom() const
{
    // The item's own room comes first; the detail's room is the fallback once it has loaded.
    return !m_item.room().isEmpty() ? m_item.room() : WorkItemRecord::roomID(text(m_detail, u"roomId"));
}

QString TaskPanel::sourceRoom() const
{
    const JSONObject* origin = m_meta.objectPtr(u"task_origin");
    // The first candidate with a text wins: the item, then the meta, then the meta's origin
    // object.
    for (const QString& candidate : {m_item.sourceRoom(), text(m_meta, u"source_room_id"), origin ? text(*origin, u"room_id") : QString()}) {
        if (!candidate.isEmpty())
            return WorkItemRecord::roomID(candidate);
    }
    return {};
}

QString TaskPanel::sourceEvent() const
{
    // The detail's event is taken whenever it is a text, even an empty one, without a look at the
    // meta.
    if (const QString* event = m_detail.stringPtr(u"originEventId"))
        return *event;
    const JSONObject* origin = m_meta.objectPtr(u"task_origin");
    // The origin's event belongs to the origin's room. If sourceRoom() chose another room, the
    // event could not be found there, so none is given.
    if (origin && WorkItemRecord::roomID(text(*origin, u"room_id")) == sourceRoom())
        return text(*origin, u"event_id");
    return {};
}

// Whether the room is in the workspace's conversation list now; the buttons that enter a room
// depend on it.
bool TaskPanel::listed(const QString& room) const
{
    if (!m_workspace || room.isEmpty())
        return false;
    const QList<Conversation>& rooms = m_workspace->conversations();
    return std::any_of(rooms.cbegin(), rooms.cend(), [&](const Conversation& c) { return c.id == room; });
}

bool TaskPanel::roomShown() const
{
    return !archived() && listed(taskRoom());
}

bool TaskPanel::sourceShown() const
{
    // Unlike roomShown, this ignores the archived state, which concerns the task's room and not
    // the source.
    return listed(sourceRoom());
}

QString TaskPanel::sourceLabel() const
{
    // The label promises to locate the message under the same test by which enterSource asks for
    // the jump.
    return sourceEvent().startsWith(u'$') ? QStringLiteral("进入来源会话并定位来源消息") : QStringLiteral("进入来源会话");
}

void TaskPanel::enterRoom()
{
    // Tested again on the click, as the room may have gone since the button was drawn.
    if (m_workspace && roomShown())
        m_workspace->openRoom(taskRoom());
}

void TaskPanel::enterSource()
{
    if (!m_workspace || !sourceShown())
        return;
    // Both are read before openRoom, which may change what the workspace and this panel show.
    const QString room = sourceRoom();
    const QString event = sourceEvent();
    m_workspace->openRoom(room);
    // The jump is set only if the room really became the selected one; otherwise it would point
    // into a room that is not open.
    if (m_workspace->selected() == room && event.startsWith(u'$'))
        m_workspace->setInboxJump(InboxJump{room, event});
}

void TaskPanel::openLink(const QString& link)
{
    if (m_workspace)
        followLink(*m_workspace, link);
}

void TaskPanel::openNode(const QString& id)
{
    if (!m_workspace)
        return;
    // Looks the id up in the records of this moment; an id no longer among them does nothing.
    for (const WorkItemRecord& record : m_workspace->records()) {
        if (record.id() == id) {
            m_workspace->openTask(record);
            // Leaves the loop at once, so it does not go on over records that opening the task
            // might replace.
            return;
        }
    }
}

void TaskPanel::openFile(int index)
{
    // The position comes from rows drawn earlier, and a new load clears the list, so the range is
    // checked.
    if (m_workspace && index >= 0 && index < m_files.size())
        m_workspace->setPreview(m_files[index]);
}

} // namespace Nembra
