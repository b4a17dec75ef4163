#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/Profile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace NBCore {

struct TeamDirectory;

// The controller's record of one team: its agents, people, administrator and rooms.
struct Team {
    struct Admin {
        // The name under which the administrator is listed in the team.
        std::optional<QString> name;
        std::optional<QString> matrixUserId;

        static Admin fromJSON(const JSONObject& object);
    };

    // The team's key and identity.
    QString name;
    std::optional<QString> teamName;
    std::optional<QString> description;
    std::optional<QString> leaderResponsibilities;
    std::optional<QList<Assistant>> workerMembers;
    // Records whose role is "human" are people, all others agents.
    std::optional<QList<Assistant>> members;
    std::optional<Admin> admin;
    std::optional<QString> leaderName;
    std::optional<QString> teamRoomID;
    std::optional<QString> leaderDMRoomID;
    std::optional<QStringList> workerNames;
    // Each a name, or an object with "name" and optionally "matrixUserId" or "matrixUserID".
    std::optional<JSONArray> humanMembers;

    const QString& id() const { return name; }
    // The display name when it is not empty, else the key.
    QString title() const;
    // Whether the human of that name (the administrator or a listed human) belongs to the team.
    bool includes(const QString& human) const;
    // The administrator's Matrix user id decides when there is one; the name is only the fallback.
    bool isAdmin(const QString& name, const QString& userID) const;
    // The direct room with the team leader, for its administrator once that room is joined.
    std::optional<QString> leaderRoom(const QString& name, const QString& userID, const QSet<QString>& joined) const;

    // The content of a team card. `room` maps the members of the team's group room to display names,
    // `workers` are agent records held outside the team, and the server part of `userID` completes the
    // user ids of humans that have none.
    TeamDirectory directory(const QHash<QString, QString>& room, const QList<Assistant>& workers,
                            const std::optional<QString>& userID) const;

    static Team fromJSON(const JSONObject& object);
};

// The controller's team list.
struct TeamList {
    std::optional<QList<Team>> teams;
    static TeamList fromJSON(const JSONObject& object);
};

} // namespace NBCore
