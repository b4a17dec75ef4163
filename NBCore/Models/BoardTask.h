#pragma once

#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Models/TaskStage.h"

#include <QList>

#include <optional>

namespace NBCore {

struct Artifact;

// One row of a project task board, built from a workflow node or a top-level task record.
struct BoardTask {
    // Team id, "/", project id, "/", task id.
    QString id;
    QString taskID;
    // Empty for a task without project.
    QString projectID;
    std::optional<QString> teamID;
    QString title;
    QString projectTitle;
    // The controller's status word, unchanged.
    QString status;
    // "未分配" when nobody is named.
    QString assignee;
    std::optional<QString> roomID;
    std::optional<QString> summary;
    // The output files a workflow declared for the node.
    QList<WorkspaceFile> projectFiles = {};

    TaskStage stage() const { return TaskStage(status); }

    // The reported artifacts merged with the declared files: the result marked, repetitions dropped, and a
    // declared task file that repeats an artifact's name left to the artifact.
    QList<WorkspaceFile> outputFiles(const QList<Artifact>& artifacts, const std::optional<QString>& resultPath) const;

    bool operator==(const BoardTask&) const = default;
};

// The assignee shown when the controller names nobody.
inline QString unassignedText()
{
    return QStringLiteral("未分配");
}

} // namespace NBCore

Q_DECLARE_TYPEINFO(NBCore::BoardTask, Q_RELOCATABLE_TYPE);
