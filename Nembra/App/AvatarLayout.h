#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The shapes of Avatar, computed here so that the view only places them.
class AvatarLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // {initial, radius, faces: [{dx, dy, side, radius, stroke, label, key}]} for the pictures (Portrait
    // values) of a name at a size.
    Q_INVOKABLE static QVariantMap of(const QString& name, const QVariantList& pictures, qreal size);
};

} // namespace Nembra
