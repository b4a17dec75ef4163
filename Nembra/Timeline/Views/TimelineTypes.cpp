#include "Nembra/Timeline/Views/TimelineTypes.h"

#include "Nembra/App/RoomList.h"

namespace Nembra {

QString AvatarFaces::initial(const QString& name) const
{
    return avatarInitial(name);
}

QString AvatarFaces::tone(const QString& name) const
{
    return avatarColor(name);
}

} // namespace Nembra
