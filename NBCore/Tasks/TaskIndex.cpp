/*
 * Parses the controller's task list and adds its top-level tasks to the board rows already built
 * from workflows. Workflow rows come first and win over list records with the same composite id,
 * so the merge depends on both sides writing that id alike. Room ids are normalised on the way, so
 * that a row can be compared with a plain room id.
 */
#include "NBCore/Tasks/TaskIndex.h"

#include "NBCore/JSON/Decoding.h"

#include <QSet>

namespace NBCore {

using Decoding::optional;
using Decoding::required;

namespace {

std::optional<QString> taskRoom(const TaskRecord& record)
{
    // The first non-empty room wins, with the source room as fallback. "room:!a:b" becomes "!a:b";
    // an id without the prefix is kept as it is.
    for (const std::optional<QString>* room : {&record.room_id, &record.source_room_id}) {
        if (*room && !(*room)->isEmpty()) {
            const QLatin1String prefix("room:");
            return (*room)->startsWith(prefix) ? (*room)->mid(prefix.size()) : **room;
        }
    }
    return std::nullopt;
}

} // namespace

QList<BoardTask> TaskRecord::merge(const QList<TaskRecord>& records, QList<BoardTask> workflow)
{
    QList<BoardTask> rows = std::move(workflow);
    rows.reserve(rows.size() + records.size());
    QSet<QString> ids;
    ids.reserve(rows.size() + records.size());
    for (const BoardTask& row : std::as_const(rows))
        ids.insert(row.id);
    for (const TaskRecord& record : records) {
        // Execution rows and sub-tasks get no board row of their own.
        if (record.task_kind == u"execution" || (record.parent_task_id && !record.parent_task_id->isEmpty()))
            continue;
        const QString project = record.project_id.value_or(QString());
        // The key is team, project and task joined by "/", with missing parts left empty: task
        // "t1" without team or project becomes "//t1".
        const QString id = record.team_id.value_or(QString()) + u'/' + project + u'/' + record.task_id;
        if (ids.contains(id))
            continue;
        // Recording the id here also drops later duplicates within the records themselves.
        ids.insert(id);
        rows.append(BoardTask{
            id,
            record.task_id,
            project,
            record.team_id,
            record.title.value_or(record.task_id),
            project.isEmpty() ? record.team_id.value_or(QString()) : project,
            record.status.value_or(QString()),
            record.assigned_to.value_or(unassignedText()),
            taskRoom(record),
            std::nullopt,
        });
    }
    return rows;
}

TaskRecord TaskRecord::fromJSON(const JSONObject& object)
{
    // Positional initialisation: the order must stay that of the struct's fields, since
    // neighbouring optional texts could be swapped without a compile error.
    return {required<QString>(object, u"task_id"),       optional<QString>(object, u"parent_task_id"),
            optional<QString>(object, u"main_task_id"),  optional<QString>(object, u"task_kind"),
            optional<QString>(object, u"title"),         optional<QString>(object, u"status"),
            optional<QString>(object, u"assigned_to"),   optional<QString>(object, u"team_id"),
            optional<QString>(object, u"project_id"),    optional<QString>(object, u"room_id"),
            optional<QString>(object, u"source_room_id"), optional<QStringList>(object, u"depends_on"),
            optional<JSONValue>(object, u"created_at")};
}

TaskIndex TaskIndex::fromJSON(const JSONObject& object)
{
    return {optional<bool>(object, u"complete"), optional<QList<TaskRecord>>(object, u"tasks")};
}

} // namespace NBCore
