#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace NBCore {

// The content of a team card: a one-line summary, the team's people and its agents.
struct TeamDirectory {
    struct Entry {
        QString name;
        std::optional<QString> userID;
        // Agents: "Leader" or "Worker"; people: "团队管理员" for the administrator, otherwise empty.
        QString role;
        // Agents only: the display name of the agent runtime.
        QString runtime = {};
        // Agents only: a short introduction from the agent's skills.
        QString intro = {};

        bool operator==(const Entry&) const = default;
    };

    QString summary;
    // The administrator first.
    QList<Entry> people;
    // The leader first when there is one.
    QList<Entry> agents;
};

} // namespace NBCore
