/*
 * Lays out an avatar's faces: a single picture fills the square, several share it as smaller
 * overlapping faces, and none leaves only the initial.
 */
#include "Nembra/Portraits/AvatarGeometry.h"

#include "Nembra/Content/Graphemes.h"

namespace Nembra {

QString AvatarGeometry::initialOf(const QString& name)
{
    return Graphemes::prefix(name, 1).toString().toUpper();
}

AvatarGeometry AvatarGeometry::of(const QString& name, const QList<Portrait>& pictures, double size)
{
    AvatarGeometry geometry;
    const qsizetype count = pictures.size();
    if (count == 0) {
        geometry.initial = initialOf(name);
        return geometry;
    }
    const bool several = count > 1;
    const double side = several ? 0.61 * size : size;
    const double d = 0.2 * size;
    for (qsizetype i = 0; i < count; ++i) {
        Face face;
        face.side = side;
        face.radius = 0.28 * side;
        face.stroke = several ? 1 : 0;
        face.label = several ? pictures.at(i).name : name;
        if (several) {
            // For size 40, d is 8. Two faces sit at (-8,-8) and (8,8); three sit at the top centre
            // (0,-8), bottom right (8,8) and bottom left (-8,8).
            face.dx = i == 1 ? d : (i == 0 && count == 3 ? 0 : -d);
            face.dy = i == 0 ? -d : d;
        }
        geometry.faces.append(face);
    }
    return geometry;
}

} // namespace Nembra
