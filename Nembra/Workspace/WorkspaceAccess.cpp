// Which rooms the user may see, which are archived, and the derived agent and task lists.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Workspace/RequestHelpers.h"

namespace Nembra {

namespace {

// Whether the team row's administrator is the user: by Matrix id, or by account name when the row's
// administrator has no id.
bool administered(const NBCore::JSONObject& team, const QString& user, const std::optional<QString>& account)
{
    const NBCore::JSONObject* admin = team.objectPtr(u"admin");
    if (!admin)
        return false;
    // An id under matrixUserId wins even when it is empty, because matrixUserID is read only when
    // the first key is missing.
    const QString* idOnly = admin->stringPtr(u"matrixUserId");
    const QString id = idOnly ? *idOnly : RequestHelpers::text(*admin, u"matrixUserID");
    // A row with an id is decided by that id alone, so a matching account name cannot make up for
    // a different id.
    if (!id.isEmpty())
        return id == user;
    return account && !account->isEmpty() && RequestHelpers::text(*admin, u"name") == *account;
}

} // namespace

std::optional<QString> Workspace::selected() const
{
    // Each section keeps its own selection, and a section with no entry reads as nothing selected.
    const auto entry = m_selections.constFind(m_section);
    if (entry == m_selections.cend())
        return std::nullopt;
    return *entry;
}

void Workspace::setSelected(std::optional<QString> room)
{
    if (selected() == room)
        return;
    editSelections([&](QHash<SectionID, QString>& selections) {
        if (room)
            selections.insert(m_section, *room);
        else
            selections.remove(m_section);
    });
}

// The first match decides: a team's leader room, then a manager's rooms, then the known private
// rooms. While access is being checked every room is refused.
bool Workspace::canAccessRoom(const QString& room) const
{
    if (m_checkingRoomAccess)
        return false;
    for (const NBCore::JSONObject& team : m_teams) {
        if (RequestHelpers::text(team, u"leaderDMRoomID") == room)
            return administered(team, user(), m_profile ? std::optional(m_profile->name) : std::nullopt);
    }
    for (const NBCore::JSONObject& manager : m_managers) {
        // Without a loaded profile a manager's room stays hidden.
        if (managerRoomIDs(manager).contains(room))
            return m_profile && m_profile->permissionLevel == 1;
    }
    // A room that no team or manager row names is visible unless it is known to be private;
    // restoreCache adds such rooms from marked snapshots.
    return !m_knownPrivateRooms.contains(room);
}

bool Workspace::isArchived(const QString& room) const
{
    return std::any_of(m_archived.cbegin(), m_archived.cend(),
                       [&](const NBCore::JSONObject& row) { return RequestHelpers::text(row, u"room_id") == room; });
}

// Rows without a matrixUserID are skipped. apply compares this set before and after a sync to tell
// whether feeds built meanwhile are still valid.
QSet<QString> Workspace::agentIDs() const
{
    QSet<QString> agents;
    for (const QList<NBCore::JSONObject>* rows : {&m_managers, &m_workers}) {
        for (const NBCore::JSONObject& row : *rows) {
            if (const QString* id = row.stringPtr(u"matrixUserID"))
                agents.insert(*id);
        }
    }
    return agents;
}

QList<WorkItemRecord> Workspace::records() const
{
    QList<WorkItemRecord> result;
    result.reserve(m_tasks.size());
    for (const NBCore::JSONObject& row : m_tasks)
        result.append(WorkItemRecord{row});
    return result;
}

} // namespace Nembra
