/*
 * Serves the rows of a room's details panel to a Qt view and derives some of the texts shown in
 * them. A view learns the names from roleNames and then asks data for one role of one row, while
 * changedRoles tells which roles differ between two versions of a row. MemberDirectory indexes
 * managers, leaders and the room's teams in its constructor and is only read afterwards, so one
 * instance answers for one room.
 */
#include "Nembra/RoomInfo/RoomInfoRows.h"

#include "Nembra/Requests/RequestHelpers.h"
#include "Nembra/Workspace/RoomRules.h"

namespace Nembra {

using RequestHelpers::text;

// The key is not compared, so rows that differ only in their key give an empty list. A new field
// needs a line here besides its role, its case in data and its name in roleNames; without it a
// change of that field goes unreported.
QList<int> RoomInfoRow::changedRoles(const RoomInfoRow& old, const RoomInfoRow& next)
{
    using Role = RoomInfoRows::Role;
    QList<int> roles;
    const auto compare = [&](bool differs, Role role) {
        if (differs)
            roles.append(role);
    };
    compare(old.title != next.title, Role::TitleRole);
    compare(old.detail != next.detail, Role::DetailRole);
    compare(old.side != next.side, Role::SideRole);
    compare(old.note != next.note, Role::NoteRole);
    compare(old.symbol != next.symbol, Role::SymbolRole);
    compare(old.label != next.label, Role::LabelRole);
    compare(old.pictures != next.pictures, Role::PicturesRole);
    return roles;
}

QVariant RoomInfoRows::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, which would pass the size check alone.
    if (!index.isValid() || index.row() >= m_rows.rows.size())
        return {};
    const RoomInfoRow& row = m_rows.rows[index.row()];
    switch (role) {
    case KeyRole: return row.key;
    case TitleRole: return row.title;
    case DetailRole: return row.detail;
    case SideRole: return row.side;
    case NoteRole: return row.note;
    case SymbolRole: return row.symbol;
    case LabelRole: return row.label;
    case PicturesRole: return portraitValues(row.pictures);
    }
    return {};
}

QHash<int, QByteArray> RoomInfoRows::roleNames() const
{
    return {{KeyRole, "key"},   {TitleRole, "title"},   {DetailRole, "detail"}, {SideRole, "side"},
            {NoteRole, "note"}, {SymbolRole, "symbol"}, {LabelRole, "label"},   {PicturesRole, "pictures"}};
}

namespace RoomInfoRules {

QString shownTab(const QString& tab)
{
    return tabs.contains(tab) ? tab : tabs.first();
}

MemberDirectory::MemberDirectory(PeoplePortraits people, const QList<NBCore::JSONObject>& managers,
                                 const QList<NBCore::JSONObject>& teams, QString user,
                                 std::optional<QString> profileName, const QString& room)
    : m_people(std::move(people)), m_user(std::move(user)), m_profileName(std::move(profileName))
{
    for (const NBCore::JSONObject& manager : managers)
        m_managerIDs.insert(text(manager, u"matrixUserID"));
    for (const NBCore::JSONObject& team : teams) {
        m_leaderNames.insert(text(team, u"leaderName"));
        // A team counts through either of its two rooms, so its administrators are also recognised
        // in the leader's direct chat.
        if (text(team, u"teamRoomID") == room || text(team, u"leaderDMRoomID") == room)
            m_roomTeams.append(team);
    }
}

QString MemberDirectory::role(const QString& id) const
{
    // Agents are settled first and never reach the rules for people. Leaders are matched by name
    // but managers by id, and an agent that is both is shown as "团队助手".
    if (const auto agent = m_people.agentNames.constFind(id); agent != m_people.agentNames.cend()) {
        if (m_leaderNames.contains(*agent))
            return QStringLiteral("团队助手");
        return m_managerIDs.contains(id) ? QStringLiteral("平台助手") : QStringLiteral("Worker");
    }
    std::optional<QString> account;
    if (id == m_user) {
        account = m_profileName;
    } else {
        account = m_people.humanNames.value(id);
    }
    // This comes before the test for the user, so a user who administers one of the room's teams
    // reads "团队管理员" and not "你".
    for (const NBCore::JSONObject& team : m_roomTeams)
        if (administered(team, id, account))
            return QStringLiteral("团队管理员");
    return id == m_user ? QStringLiteral("你") : QStringLiteral("成员");
}

QString progressText(int done, std::optional<int> total)
{
    // Only a missing total gives empty text; a total of 0 is shown, as "0 / 0 个节点".
    if (!total)
        return {};
    return QStringLiteral("%1 / %2 个节点").arg(done).arg(*total);
}

QString ownerLine(const WorkItemRecord& task)
{
    QStringList parts{task.owner(), task.team()};
    // A null QString equals an empty one, so this drops both kinds and no separator is left
    // dangling.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString activityPreview(const QString& body, const std::optional<QString>& attachment)
{
    if (!body.isEmpty())
        return body;
    if (attachment)
        return *attachment;
    return QStringLiteral("执行过程");
}

} // namespace RoomInfoRules

} // namespace Nembra
