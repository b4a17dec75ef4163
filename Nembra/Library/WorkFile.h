#pragma once

#include "Nembra/Workbench/WorkItemRecord.h"
#include "NBCore/JSON/JSONValue.h"

#include <QString>

#include <optional>
#include <variant>

namespace Nembra {

// One file of the library.
struct WorkFile {
    // An output of a task: the task and its artifact row ("name", "artifactId", "version", "kind").
    struct Task {
        WorkItemRecord record;
        NBCore::JSONObject artifact;
    };
    // A file in the personal storage of the person of that name.
    struct Personal {
        QString owner;
    };
    // A file or folder in the shared storage of that team.
    struct Team {
        QString team;
    };
    // A chat attachment in the homeserver's media store.
    struct Media {
        QString uri;
    };
    using Source = std::variant<Task, Personal, Team, Media>;

    Source source;
    QString path; // for a chat attachment, its file name
    qint64 size = 0;
    QString date = QString();
    bool directory = false;
    // The attachment of an image message: viewers treat it as an image whatever its name.
    bool imageMessage = false;

    // The task of a task output.
    std::optional<WorkItemRecord> task() const;
    // The last non-empty piece of the path.
    QString name() const;
    // The path without its name: up to and including the last "/", empty for a top-level name.
    QString parentDirectory() const;
    // The identity of the file's row; a chat attachment is its URI whatever its name.
    QString id() const;
};

} // namespace Nembra
