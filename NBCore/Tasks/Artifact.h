#pragma once

#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/JSON/JSONValue.h"

#include <QList>

#include <optional>

namespace NBCore {

// One output file that the controller keeps for a task.
struct Artifact {
    std::optional<QString> taskId;
    std::optional<QString> artifactId;
    std::optional<QString> version;
    std::optional<QString> kind;
    // May hold several "/"-separated components: a path within the task's output area.
    QString name;
    std::optional<qint64> size;

    // The file by which the artifact is listed and fetched; its own task wins over `task`.
    WorkspaceFile file(const QString& task, const std::optional<QString>& team) const;

    bool operator==(const Artifact&) const = default;
    static Artifact fromJSON(const JSONObject& object);
};

// The controller's listing of the output files of a task or of one node of a task.
struct ArtifactList {
    std::optional<QString> taskId;
    std::optional<QList<Artifact>> files;

    static ArtifactList fromJSON(const JSONObject& object);
};

} // namespace NBCore
