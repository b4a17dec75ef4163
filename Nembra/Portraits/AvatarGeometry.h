#pragma once

#include "Nembra/Dashboard/Portrait.h"

#include <QList>
#include <QString>

namespace Nembra {

// Where an avatar draws its faces, in points within a square of `size`.
struct AvatarGeometry {
    struct Face {
        // The face's centre, from the avatar's centre.
        double dx = 0;
        double dy = 0;
        double side = 0;
        double radius = 0;
        // The line between overlapping faces; 0 for a single face.
        double stroke = 0;
        // The name whose initial shows until the picture is there.
        QString label;
        bool operator==(const Face&) const = default;
    };

    // Without pictures: the name's initial on a square of a fixed radius, whatever the size.
    QString initial;
    double radius = 9;
    QList<Face> faces;

    static AvatarGeometry of(const QString& name, const QList<Portrait>& pictures, double size);
    // The first user-perceived character, upper-cased; empty for an empty name.
    static QString initialOf(const QString& name);
};

} // namespace Nembra
