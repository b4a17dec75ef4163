/*
 * Finds out once whether the logo resource is a readable picture.
 */
#include "Nembra/App/BrandMark.h"

#include <QImageReader>

namespace Nembra {

QString BrandMark::logoResource()
{
    return QStringLiteral(":/qt/qml/Nembra/App/Resources/NembraBrand.png");
}

QUrl BrandMark::logo()
{
    static const QUrl decided = [] {
        QImageReader reader(logoResource());
        // The path already starts with ":", so prefixing "qrc" yields a "qrc:/" address.
        return reader.canRead() ? QUrl(QStringLiteral("qrc") + logoResource()) : QUrl();
    }();
    return decided;
}

} // namespace Nembra
