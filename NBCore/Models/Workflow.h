#pragma once

#include "NBCore/Models/BoardTask.h"
#include "NBCore/JSON/JSONValue.h"

#include <QList>

#include <optional>

namespace NBCore {

// The controller's workflow of one project: a header, the task nodes in display order and per-task details.
struct Workflow {
    struct Node {
        QString id;
        QString name;
        QString status;
        std::optional<QString> assignee;

        static Node fromJSON(const JSONObject& object);
    };

    struct Detail {
        QString task_id;
        // Absent or empty stands for the workflow's own project.
        std::optional<QString> project_id;
        std::optional<QString> result_path;
        std::optional<JSONArray> deliverables;
        std::optional<QString> status;
        std::optional<QString> assigned_to;
        std::optional<QString> room_id;
        std::optional<QString> source_room_id;
        std::optional<QString> summary;

        // The declared result and deliverables that are safe paths of this task or of `project`.
        QList<WorkspaceFile> outputs(const QString& project, const std::optional<QString>& team) const;

        static Detail fromJSON(const JSONObject& object);
    };

    QString project_id;
    QString title;
    QString status;
    std::optional<QString> team_id;
    std::optional<QString> source_room_id;
    std::optional<JSONObject> reply_route;
    std::optional<QList<Node>> nodes;
    std::optional<QList<Detail>> tasks_detail;

    // One board row per node, in node order, each joined with its first matching detail.
    QList<BoardTask> boardTasks() const;

    static Workflow fromJSON(const JSONObject& object);
};

} // namespace NBCore
