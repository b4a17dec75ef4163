#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/BoardTask.h"
#include "NBCore/Tasks/Artifact.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace NBCore {

// One node of a task's dependency graph.
struct TaskNode {
    QString id;
    // The task the node stands for; dependencies name this value, not `id`.
    QString taskId;
    std::optional<QString> title;
    std::optional<QString> assignedTo;
    std::optional<QString> status;
    std::optional<QString> spec;
    std::optional<QStringList> dependsOn;

    // Dependency layers: every node of a layer waits only for nodes of earlier layers, except a final layer
    // that collects the nodes caught in a cycle. Placing a task id also drops the unplaced nodes that share it.
    static QList<QList<TaskNode>> layers(const QList<TaskNode>& nodes);

    bool operator==(const TaskNode&) const = default;
    static TaskNode fromJSON(const JSONObject& object);
};

// The controller's full description of one task.
struct TaskSnapshot {
    struct Detail {
        QString id;
        std::optional<QString> title;
        std::optional<QString> team;
        std::optional<QString> roomId;
        std::optional<QString> status;
        std::optional<QString> spec;
        std::optional<QString> summary;
        std::optional<QString> assignedTo;
        std::optional<QString> originEventId;
        std::optional<QString> resultStatus;
        std::optional<QList<TaskNode>> nodes;
        std::optional<QList<Artifact>> artifacts;
        std::optional<QString> projectId;

        // Whether this detail describes the task of the board row; an absent team or project matches any.
        bool matches(const BoardTask& task) const;

        static Detail fromJSON(const JSONObject& object);
    };

    Detail task;

    static TaskSnapshot fromJSON(const JSONObject& object);
};

} // namespace NBCore
