#include "Nembra/Workspace/RoomRules.h"

#include "Nembra/Content/FeedContent.h"

namespace Nembra {

bool administered(const NBCore::JSONObject& team, const QString& by, const std::optional<QString>& account)
{
    const NBCore::JSONObject* admin = team.objectPtr(u"admin");
    if (!admin)
        return false;
    // An empty "matrixUserId" still counts as given, so that the name decides.
    const QString id = admin->string(u"matrixUserId").value_or(FeedContent::text(*admin, u"matrixUserID"));
    if (!id.isEmpty())
        return id == by;
    // Granted by display name alone when the controller knows no user id for the administrator. This
    // only decides what the interface shows: the homeserver enforces who may read and post in the room.
    return account && !account->isEmpty() && FeedContent::text(*admin, u"name") == *account;
}

} // namespace Nembra
