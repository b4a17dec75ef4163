/*
 * Derives everything the work area shows or requests about a task from one raw JSON row, computing
 * it afresh on each call and caching nothing from the row. Small readers pull single keys out of
 * the row, and the methods for identity, hierarchy, stage, files and request paths build on them,
 * so a change to a reader such as key() or main() spreads to grouping, trace paths and
 * cancellation. Two vocabularies run side by side: finished() and endTime() go by the translated
 * stage word, while terminal() and cancellable() test the raw status. The cancellation methods
 * also take detail and meta objects that the caller has already loaded.
 */
#include "Nembra/Dashboard/WorkItemRecord.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "NBCore/Models/TaskStage.h"
#include "NBCore/Tasks/TaskEvent.h"

#include <cmath>

namespace Nembra {

using FeedContent::text;

QString WorkItemRecord::key() const
{
    return text(m_raw, u"task_id");
}

QString WorkItemRecord::team() const
{
    return text(m_raw, u"team_id");
}

QString WorkItemRecord::project() const
{
    return text(m_raw, u"project_id");
}

QString WorkItemRecord::group() const
{
    return team() + u'/' + project();
}

// The separators stay even when a part is empty: team "a", no project and key "t1" give "a//t1",
// so a task outside a project keeps a different id from one inside.
QString WorkItemRecord::id() const
{
    return group() + u'/' + key();
}

QString WorkItemRecord::title() const
{
    const QString title = text(m_raw, u"title");
    return title.isEmpty() ? key() : title;
}

QString WorkItemRecord::room() const
{
    return roomID(text(m_raw, u"room_id"));
}

QString WorkItemRecord::sourceRoom() const
{
    return roomID(text(m_raw, u"source_room_id"));
}

QString WorkItemRecord::owner() const
{
    return text(m_raw, u"assigned_to");
}

QString WorkItemRecord::status() const
{
    return text(m_raw, u"status");
}

bool WorkItemRecord::main() const
{
    // A row counts as main by its kind or by naming itself as its main task. The check for an
    // empty key stops a row that lacks both ids from matching, since two empty strings are equal.
    return text(m_raw, u"task_kind") == u"main" || (!key().isEmpty() && key() == text(m_raw, u"main_task_id"));
}

QString WorkItemRecord::parent() const
{
    const QString own = text(m_raw, u"parent_task_id");
    if (!own.isEmpty())
        return own;
    // Without the main() test, a main task whose main_task_id is its own key would become its own
    // parent.
    return main() ? QString() : text(m_raw, u"main_task_id");
}

QString WorkItemRecord::root() const
{
    const QString mainTask = text(m_raw, u"main_task_id");
    if (!mainTask.isEmpty())
        return mainTask;
    // With main_task_id empty here, parent() can only yield parent_task_id, so this climbs one
    // level and not the whole chain.
    const QString up = parent();
    return up.isEmpty() ? key() : up;
}

bool WorkItemRecord::workflowNode() const
{
    return text(m_raw, u"task_kind") == u"workflow";
}

bool WorkItemRecord::projectSummary() const
{
    return text(m_raw, u"task_kind") == u"project-summary";
}

QString WorkItemRecord::stage() const
{
    // The work area's own words come before the core's: "revision" needs revising here and a failure
    // is a failure, where the core alone would say in progress and blocked.
    static const QList<std::pair<QStringList, QString>> own{
        {{QStringLiteral("prepared"), QStringLiteral("waiting")}, QStringLiteral("待开始")},
        {{QStringLiteral("active"), QStringLiteral("running")}, QStringLiteral("进行中")},
        {{QStringLiteral("revision"), QStringLiteral("rejected")}, QStringLiteral("需修订")},
        {{QStringLiteral("failed"), QStringLiteral("error")}, QStringLiteral("失败")},
        {{QStringLiteral("success"), QStringLiteral("succeeded"), QStringLiteral("done")}, QStringLiteral("已完成")},
        {{QStringLiteral("review")}, QStringLiteral("待验收")},
    };
    const QString status = this->status();
    // Matching is exact and case-sensitive, and the first entry that holds the status wins. A
    // status listed nowhere here, "cancelled" among them, gets its word from TaskStage.
    for (const auto& [statuses, word] : own) {
        if (statuses.contains(status))
            return word;
    }
    return NBCore::TaskStage(status).rawValue();
}

bool WorkItemRecord::finished() const
{
    const QString stage = this->stage();
    // These literals must stay identical to the words stage() returns. Changing a word in its
    // table alone would silently make such tasks count as unfinished.
    return stage == u"已完成" || stage == u"已取消" || stage == u"失败";
}

QString WorkItemRecord::projectName() const
{
    if (const QString title = text(m_raw, u"project_title"); !title.isEmpty())
        return title;
    if (const QString project = this->project(); !project.isEmpty())
        return project;
    return QStringLiteral("独立任务");
}

QSet<QString> WorkItemRecord::taskRooms() const
{
    QStringList candidates{room(), sourceRoom()};
    // The reply route contributes a room only when its channel is Matrix; the target session of
    // another channel is no room reference.
    if (const NBCore::JSONObject* route = m_raw.objectPtr(u"reply_route"); route && text(*route, u"channel") == u"matrix")
        candidates.append(roomID(text(*route, u"target_session")));
    candidates.append(roomID(text(m_raw, u"workflow_source_room")));
    QSet<QString> rooms;
    for (const QString& candidate : std::as_const(candidates)) {
        // Only Matrix room IDs, which begin with "!", get through, so empty fields and "#" aliases
        // drop out. The set merges a room named by several fields.
        if (candidate.startsWith(u'!'))
            rooms.insert(candidate);
    }
    return rooms;
}

bool WorkItemRecord::matches(const QString& query) const
{
    if (query.isEmpty())
        return true;
    // The query is a plain case-insensitive substring of any one field. Words spread over two
    // fields don't match, and spaces in the query count.
    for (const QString& field : {title(), key(), owner(), team(), project(), projectName(), text(m_raw, u"run_id")}) {
        if (field.contains(query, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList WorkItemRecord::dependencies() const
{
    QStringList keys;
    if (const NBCore::JSONValue* value = m_raw.find(u"depends_on"); value && value->arrayPtr()) {
        for (const NBCore::JSONValue& element : *value->arrayPtr()) {
            if (const QString* key = element.stringPtr())
                keys.append(*key);
        }
    }
    return keys;
}

QList<WorkFile> WorkItemRecord::projectFiles() const
{
    if (!workflowNode())
        return {};
    const QString result = text(m_raw, u"result_path");
    QStringList paths{result};
    if (const NBCore::JSONValue* value = m_raw.find(u"deliverables"); value && value->arrayPtr()) {
        for (const NBCore::JSONValue& element : *value->arrayPtr()) {
            if (const QString* path = element.stringPtr())
                paths.append(*path);
        }
    }
    QSet<QString> seen;
    QList<WorkFile> files;
    for (const QString& path : std::as_const(paths)) {
        // The result path comes first in the list, so a deliverable that repeats it is skipped and
        // the file keeps the kind "result". With result "a.md" and deliverables "a.md" and "b.md",
        // the list is "a.md" as result, then "b.md" as artifact.
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        const NBCore::JSONObject artifact{{QStringLiteral("name"), path},
                                          {QStringLiteral("kind"), path == result ? QStringLiteral("result") : QStringLiteral("artifact")}};
        // Each file carries its own copy of this record, so it doesn't depend on the record's
        // lifetime. The row gives no size, hence 0, and its update time stands in as the file's
        // date.
        files.append(WorkFile{WorkFile::Task{*this, artifact}, path, 0, text(m_raw, u"updated_at")});
    }
    return files;
}

QStringList WorkItemRecord::path() const
{
    if (workflowNode())
        return {QStringLiteral("projects"), project(), QStringLiteral("tasks"), key()};
    return {QStringLiteral("tasks"), key()};
}

QStringList WorkItemRecord::tracePath() const
{
    // The choice here is by project and not by workflowNode() as in path(), so a plain task inside
    // a project has its own path under "tasks" but its traces under "projects". Outside a project,
    // the traces are those of the root task.
    if (const QString project = this->project(); !project.isEmpty())
        return {QStringLiteral("projects"), project, QStringLiteral("tasks"), key(), QStringLiteral("traces")};
    return {QStringLiteral("tasks"), root(), QStringLiteral("traces")};
}

QMap<QString, QString> WorkItemRecord::query() const
{
    if (const QString team = this->team(); !team.isEmpty())
        return {{QStringLiteral("team"), team}};
    return {};
}

bool WorkItemRecord::related(const WorkItemRecord& other) const
{
    // Inside a project an equal group is enough; without one, the group holds just the team, so
    // the roots must agree too.
    return group() == other.group() && (root() == other.root() || !project().isEmpty());
}

QString WorkItemRecord::endTime(const NBCore::JSONObject& detail, const NBCore::JSONObject& meta) const
{
    if (stage() == u"已取消") {
        const NBCore::JSONObject* cancellation = detail.objectPtr(u"cancellation");
        // The row's cancellation object is used only when the detail has none. If the detail's
        // object exists but holds no time, the search goes on to the meta and then to
        // completed_at.
        if (!cancellation)
            cancellation = m_raw.objectPtr(u"cancellation");
        QStringList candidates;
        if (cancellation)
            candidates << text(*cancellation, u"cancelledAt") << text(*cancellation, u"cancelled_at");
        candidates << text(meta, u"cancelled_at");
        for (const QString& candidate : std::as_const(candidates)) {
            if (!candidate.isEmpty())
                return candidate;
        }
    }
    return text(meta, u"completed_at");
}

bool WorkItemRecord::terminal() const
{
    // This set differs from finished(): "revision" is terminal but not finished, while "failed" is
    // finished but not in this set.
    static const QSet<QString> statuses{QStringLiteral("completed"), QStringLiteral("revision"), QStringLiteral("blocked"),
                                        QStringLiteral("cancelled")};
    return statuses.contains(status());
}

bool WorkItemRecord::cancellable() const
{
    static const QSet<QString> statuses{QStringLiteral("planned"),     QStringLiteral("pending"),
                                        QStringLiteral("prepared"),    QStringLiteral("assigned"),
                                        QStringLiteral("in_progress"), QStringLiteral("submitted")};
    return statuses.contains(status());
}

bool WorkItemRecord::canCancel(const NBCore::JSONObject& detail, std::optional<int> level,
                               const QList<NBCore::JSONObject>& teams) const
{
    const QString key = this->key();
    if (!cancellable() || key.isEmpty())
        return false;
    const QString team = this->team();
    const auto teamListed = [&] {
        return std::any_of(teams.cbegin(), teams.cend(), [&](const NBCore::JSONObject& row) {
            return text(row, u"name") == team || text(row, u"teamName") == team;
        });
    };
    // An absent level equals neither number, so it is refused. Level 1 needs no team row, whereas
    // level 2 needs a named team that appears in the rows under either key.
    if (!(level == 1 || (level == 2 && !team.isEmpty() && teamListed())))
        return false;
    // The two kinds of detail name their fields differently. Both branches require the detail's
    // status to equal the row's, so a detail loaded before or after a status change blocks the
    // cancellation.
    if (workflowNode()) {
        const QString project = this->project();
        return !project.isEmpty() && text(detail, u"task_id") == key && text(detail, u"project_id") == project
            && text(detail, u"status") == status();
    }
    return main() && text(detail, u"id") == key && text(detail, u"team") == team && text(detail, u"kind") == u"main"
        && text(detail, u"status") == status();
}

NBCore::JSONObject WorkItemRecord::cancellationBody(const QString& reason, const NBCore::JSONObject& meta) const
{
    NBCore::JSONObject body{{QStringLiteral("reason"), reason}};
    // The non-empty text proves that the key exists, which makes dereferencing the result of
    // find() valid.
    if (workflowNode() && !text(meta, u"submission_id").isEmpty())
        body.insert(QStringLiteral("submissionId"), *meta.find(u"submission_id"));
    return body;
}

QString WorkItemRecord::roomID(const QString& reference)
{
    return reference.startsWith(u"room:") ? reference.mid(5) : reference;
}

std::optional<QString> WorkItemRecord::duration(const QString& start, const QString& end)
{
    const std::optional<double> from = NBCore::TaskEvent::dateTime(start, NBCore::TaskEvent::Form::exact);
    const std::optional<double> to = NBCore::TaskEvent::dateTime(end, NBCore::TaskEvent::Form::exact);
    // Equal times pass and give "0 秒"; only an end before the start is rejected.
    if (!from || !to || *to < *from)
        return std::nullopt;
    const qint64 seconds = qint64(std::trunc(*to - *from));
    QStringList parts;
    if (seconds >= 3600)
        parts.append(QString::number(seconds / 3600) + QStringLiteral(" 小时"));
    // Minutes appear whenever the total reaches 60 seconds, even as zero after full hours: 3605
    // seconds become "1 小时 0 分 5 秒", while 45 seconds give just "45 秒".
    if (seconds >= 60)
        parts.append(QString::number(seconds / 60 % 60) + QStringLiteral(" 分"));
    parts.append(QString::number(seconds % 60) + QStringLiteral(" 秒"));
    return parts.join(u' ');
}

} // namespace Nembra
