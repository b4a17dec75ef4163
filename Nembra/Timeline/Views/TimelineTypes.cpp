#include "Nembra/Timeline/Views/TimelineTypes.h"

#include "Nembra/Portraits/AvatarGeometry.h"

namespace Nembra {

QString AvatarFaces::initial(const QString& name) const
{
    return AvatarGeometry::initialOf(name);
}

QColor AvatarFaces::tone(const QString&) const
{
    // No tone of its own: the avatar draws the initial in the palette's colours, as every avatar does.
    return Qt::transparent;
}

} // namespace Nembra
