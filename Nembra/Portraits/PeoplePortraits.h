#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Nembra {

// What the deployment's lists say of each user a face is drawn for, read once per change of the lists
// rather than searched for every face.
struct PeoplePortraits {
    // "matrixUserID" → the "name" of its first row among the managers, then the workers.
    QHash<QString, QString> agentNames;
    // "matrixUserID" → the "name" string of its first row among the people, absent when not a string.
    QHash<QString, std::optional<QString>> humanNames;

    static PeoplePortraits of(const QList<NBCore::JSONObject>& managers, const QList<NBCore::JSONObject>& workers,
                              const QList<NBCore::JSONObject>& humans);
};

// The index of the lists last asked about, rebuilt only when one of them is no longer the list it read.
class PeoplePortraitIndex {
public:
    const PeoplePortraits& of(const QList<NBCore::JSONObject>& managers, const QList<NBCore::JSONObject>& workers,
                              const QList<NBCore::JSONObject>& humans) const;

private:
    // Held so that any change of a list detaches it from these and shows as a change.
    mutable QList<NBCore::JSONObject> m_managers;
    mutable QList<NBCore::JSONObject> m_workers;
    mutable QList<NBCore::JSONObject> m_humans;
    mutable std::optional<PeoplePortraits> m_index;
};

} // namespace Nembra
