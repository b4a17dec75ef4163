/*
 * Decodes the controller's replies about the user, the agents and the projects. The list types
 * read an array of the single types, so each element goes through that type's own decoder. Values
 * are placed by position and must stay in the header's field order.
 */
#include "NBCore/Models/Profile.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

using Decoding::optional;
using Decoding::required;

Profile Profile::fromJSON(const JSONObject& object)
{
    // permissionLevel is required because the header's 0 is only an initial value, not a level to
    // assume when the controller sends none.
    return {required<QString>(object, u"name"), required<int>(object, u"permissionLevel"),
            optional<QStringList>(object, u"accessibleTeams")};
}

Assistant Assistant::fromJSON(const JSONObject& object)
{
    // Only the name must be present, which is what lets Assistant::id() fall back on it when there
    // is no Matrix user id.
    return {required<QString>(object, u"name"),         optional<QString>(object, u"phase"),
            optional<QString>(object, u"runtime"),      optional<QString>(object, u"matrixUserID"),
            optional<QString>(object, u"roomID"),       optional<QString>(object, u"role"),
            optional<QString>(object, u"team"),         optional<QString>(object, u"leaderDMRoomID"),
            optional<QStringList>(object, u"skills")};
}

ManagerList ManagerList::fromJSON(const JSONObject& object)
{
    return {optional<QList<Assistant>>(object, u"managers")};
}

WorkerList WorkerList::fromJSON(const JSONObject& object)
{
    return {optional<QList<Assistant>>(object, u"workers")};
}

Project Project::fromJSON(const JSONObject& object)
{
    // The first three fields and team_id are all strings, so a swapped pair would compile and show
    // up only as wrong ids or titles.
    return {required<QString>(object, u"project_id"), required<QString>(object, u"title"),
            required<QString>(object, u"status"), optional<QString>(object, u"team_id"),
            optional<JSONValue>(object, u"updated_at")};
}

ProjectList ProjectList::fromJSON(const JSONObject& object)
{
    return {optional<QList<Project>>(object, u"projects")};
}

} // namespace NBCore
