#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// What the brand row shows: the logo, when the application carries a readable one, and the title.
class BrandMark : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl logo READ logo CONSTANT)
    Q_PROPERTY(bool hasLogo READ hasLogo CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    using QObject::QObject;

    // The resource path of the logo picture.
    static QString logoResource();
    // The logo's address, empty when the resource is missing or is no picture; decided once per process.
    static QUrl logo();
    static bool hasLogo() { return !logo().isEmpty(); }
    static QString title() { return QStringLiteral("Nembra"); }
};

} // namespace Nembra
