#include "Nembra/Workspace/RoomRules.h"

#include "Nembra/Feed/FeedContent.h"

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

bool codePointLess(QStringView a, QStringView b)
{
    // Surrogates (U+D800–U+DFFF) lift above U+E000–U+FFFF, which drop by the same span.
    const auto weight = [](char16_t unit) -> int {
        if (unit >= 0xE000)
            return unit - 0x800;
        if (unit >= 0xD800)
            return unit + 0x2000;
        return unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return weight(a[i].unicode()) < weight(b[i].unicode());
    }
    return a.size() < b.size();
}

} // namespace Nembra
