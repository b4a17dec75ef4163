#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QStringList>

#include <optional>

namespace NBCore {

// The signed-in user as the controller knows them (api/v1/me).
struct Profile {
    QString name;
    // Manager rooms are open to level 1 only; there is no default.
    int permissionLevel = 0;
    std::optional<QStringList> accessibleTeams;

    bool isControllerAdmin() const { return permissionLevel == 1; }

    static Profile fromJSON(const JSONObject& object);
};

// A Manager or worker agent.
struct Assistant {
    QString name;
    // "Running" for a running agent.
    std::optional<QString> phase;
    std::optional<QString> runtime;
    std::optional<QString> matrixUserID;
    std::optional<QString> roomID;
    std::optional<QString> role;
    std::optional<QString> team;
    std::optional<QString> leaderDMRoomID;
    std::optional<QStringList> skills;

    // The Matrix user id when there is one, even an empty one; otherwise the name.
    QString id() const { return matrixUserID.value_or(name); }

    static Assistant fromJSON(const JSONObject& object);
};

struct ManagerList {
    std::optional<QList<Assistant>> managers;
    static ManagerList fromJSON(const JSONObject& object);
};

struct WorkerList {
    std::optional<QList<Assistant>> workers;
    static WorkerList fromJSON(const JSONObject& object);
};

struct Project {
    QString project_id;
    QString title;
    QString status;
    std::optional<QString> team_id;
    // Kept in whatever JSON form the controller sends; JSON null is absent.
    std::optional<JSONValue> updated_at;

    // Team id (empty when absent), "/", project id.
    QString id() const { return team_id.value_or(QString()) + u'/' + project_id; }

    static Project fromJSON(const JSONObject& object);
};

struct ProjectList {
    std::optional<QList<Project>> projects;
    static ProjectList fromJSON(const JSONObject& object);
};

} // namespace NBCore
