/*
 * Decodes team records and answers questions about the people in them: who belongs, who
 * administers the team, and which leader room that administrator gets. Membership goes by name,
 * while the administrator check prefers the Matrix user id; the room lookup builds on that check.
 */
#include "NBCore/Team/Team.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

using Decoding::optional;
using Decoding::required;

QString Team::title() const
{
    return teamName && !teamName->isEmpty() ? *teamName : name;
}

bool Team::includes(const QString& human) const
{
    // Otherwise an empty name would match an administrator or a member recorded with an empty
    // name.
    if (human.isEmpty())
        return false;
    if (admin && admin->name == human)
        return true;
    if (!humanMembers)
        return false;
    return std::any_of(humanMembers->begin(), humanMembers->end(), [&human](const JSONValue& member) {
        if (const QString* text = member.stringPtr())
            return *text == human;
        const JSONObject* object = member.objectPtr();
        return object && object->string(u"name") == human;
    });
}

bool Team::isAdmin(const QString& name, const QString& userID) const
{
    // Once the record holds a user id, the name has no say: the same name under another id is not
    // the administrator.
    if (admin && admin->matrixUserId && !admin->matrixUserId->isEmpty())
        return *admin->matrixUserId == userID;
    return !name.isEmpty() && admin && admin->name == name;
}

std::optional<QString> Team::leaderRoom(const QString& name, const QString& userID, const QSet<QString>& joined) const
{
    if (!isAdmin(name, userID) || !leaderDMRoomID || !joined.contains(*leaderDMRoomID))
        return std::nullopt;
    return leaderDMRoomID;
}

Team::Admin Team::Admin::fromJSON(const JSONObject& object)
{
    return {optional<QString>(object, u"name"), optional<QString>(object, u"matrixUserId")};
}

Team Team::fromJSON(const JSONObject& object)
{
    // Filled by position in the order of the header's fields; neighbours of the same type could be
    // swapped without a compile error.
    return {required<QString>(object, u"name"),
            optional<QString>(object, u"teamName"),
            optional<QString>(object, u"description"),
            optional<QString>(object, u"leaderResponsibilities"),
            optional<QList<Assistant>>(object, u"workerMembers"),
            optional<QList<Assistant>>(object, u"members"),
            optional<Admin>(object, u"admin"),
            optional<QString>(object, u"leaderName"),
            optional<QString>(object, u"teamRoomID"),
            optional<QString>(object, u"leaderDMRoomID"),
            optional<QStringList>(object, u"workerNames"),
            optional<JSONArray>(object, u"humanMembers")};
}

TeamList TeamList::fromJSON(const JSONObject& object)
{
    return {optional<QList<Team>>(object, u"teams")};
}

} // namespace NBCore
