#pragma once

#include <QString>
#include <QStringList>

namespace Nembra {

// An agent run that the user may stop or steer, as the room feed reads it from the run's events.
struct Execution {
    QString id;
    // The agent's Matrix user id.
    QString agent;
    bool group = false;
    QStringList capabilities;
    QString messageRunID;

    bool operator==(const Execution&) const = default;

    // The same run, whatever capabilities each copy reported.
    bool matches(const Execution& other) const
    {
        return id == other.id && agent == other.agent && group == other.group && messageRunID == other.messageRunID;
    }
};

} // namespace Nembra
