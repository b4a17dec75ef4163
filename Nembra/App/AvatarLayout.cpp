/*
 * Turns a name and a list of pictures into the nested maps a QML view reads. The input is first
 * reduced to portraits, `AvatarGeometry` computes the shapes, and each face is then joined with
 * its portrait.
 */
#include "Nembra/App/AvatarLayout.h"

#include "Nembra/Portraits/AvatarGeometry.h"

namespace Nembra {

QVariantMap AvatarLayout::of(const QString& name, const QVariantList& pictures, qreal size)
{
    QList<Portrait> keys;
    for (const QVariant& picture : pictures) {
        // Other values are dropped here, before the geometry is computed, so that face and
        // portrait indexes refer to the same list.
        if (picture.canConvert<Portrait>())
            keys.append(picture.value<Portrait>());
    }
    const AvatarGeometry geometry = AvatarGeometry::of(name, keys, size);
    QVariantList faces;
    // Relies on the geometry giving no more faces than `keys` has entries.
    for (qsizetype i = 0; i < geometry.faces.size(); ++i) {
        const AvatarGeometry::Face& face = geometry.faces.at(i);
        faces.append(QVariantMap{{QStringLiteral("dx"), face.dx},
                                 {QStringLiteral("dy"), face.dy},
                                 {QStringLiteral("side"), face.side},
                                 {QStringLiteral("radius"), face.radius},
                                 {QStringLiteral("stroke"), face.stroke},
                                 {QStringLiteral("label"), face.label},
                                 {QStringLiteral("key"), QVariant::fromValue(keys.at(i))}});
    }
    return {{QStringLiteral("initial"), geometry.initial},
            {QStringLiteral("radius"), geometry.radius},
            {QStringLiteral("faces"), faces}};
}

} // namespace Nembra
