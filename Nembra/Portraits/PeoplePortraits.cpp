/*
 * Builds lookup tables from user id to name, and keeps the last tables for as long as the three
 * lists still share their storage with the copies held beside them.
 */
#include "Nembra/Portraits/PeoplePortraits.h"

#include "Nembra/Content/FeedContent.h"

namespace Nembra {

PeoplePortraits PeoplePortraits::of(const QList<NBCore::JSONObject>& managers,
                                    const QList<NBCore::JSONObject>& workers,
                                    const QList<NBCore::JSONObject>& humans)
{
    PeoplePortraits index;
    // Managers come first, so a manager's name wins over a worker's with the same id.
    for (const QList<NBCore::JSONObject>* agents : {&managers, &workers})
        for (const NBCore::JSONObject& agent : *agents)
            if (const QString id = FeedContent::text(agent, u"matrixUserID"); !index.agentNames.contains(id))
                index.agentNames.insert(id, FeedContent::text(agent, u"name"));
    // The first row claims the id even when it has no name string; a later row does not fill it
    // in.
    for (const NBCore::JSONObject& human : humans)
        if (const QString id = FeedContent::text(human, u"matrixUserID"); !index.humanNames.contains(id))
            index.humanNames.insert(id, human.string(u"name"));
    return index;
}

const PeoplePortraits& PeoplePortraitIndex::of(const QList<NBCore::JSONObject>& managers,
                                               const QList<NBCore::JSONObject>& workers,
                                               const QList<NBCore::JSONObject>& humans) const
{
    // This compares storage, not contents, so it stays cheap for long lists; an equal list built
    // separately also causes a rebuild.
    if (!m_index || !m_managers.isSharedWith(managers) || !m_workers.isSharedWith(workers)
        || !m_humans.isSharedWith(humans)) {
        m_managers = managers;
        m_workers = workers;
        m_humans = humans;
        m_index = PeoplePortraits::of(managers, workers, humans);
    }
    return *m_index;
}

} // namespace Nembra
