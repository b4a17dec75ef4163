#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/BoardTask.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace NBCore {

// One row of the controller's task list: a top-level task, a sub-task or an execution row.
struct TaskRecord {
    QString task_id;
    // Absent or empty for a top-level task.
    std::optional<QString> parent_task_id;
    std::optional<QString> main_task_id;
    // "execution" marks an execution row.
    std::optional<QString> task_kind;
    std::optional<QString> title;
    std::optional<QString> status;
    std::optional<QString> assigned_to;
    std::optional<QString> team_id;
    std::optional<QString> project_id;
    // Possibly written with a "room:" prefix.
    std::optional<QString> room_id;
    std::optional<QString> source_room_id;
    std::optional<QStringList> depends_on;
    // As the controller sends it; JSON null is absent.
    std::optional<JSONValue> created_at;

    // The workflow rows followed by a row for every top-level task that no earlier row covers.
    static QList<BoardTask> merge(const QList<TaskRecord>& records, QList<BoardTask> workflow);

    static TaskRecord fromJSON(const JSONObject& object);
};

// The controller's list of every task the account may see.
struct TaskIndex {
    std::optional<bool> complete;
    std::optional<QList<TaskRecord>> tasks;

    static TaskIndex fromJSON(const JSONObject& object);
};

} // namespace NBCore
