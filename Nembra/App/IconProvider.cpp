/*
 * Puts the colour into the SVG's text before parsing it, then paints the result on a transparent
 * image of the requested size, or 24 by 24 when none is given.
 */
#include "Nembra/App/IconProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace Nembra {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype mark = id.indexOf(u'?');
    // Without a "?" the mark is -1 and left(-1) returns the whole id, so "teams" is drawn in
    // black.
    const QString name = id.left(mark);
    const QString colour = mark < 0 ? QStringLiteral("#000000") : id.mid(mark + 1);
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    if (size)
        *size = target;

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the early returns below hand this image out as it
    // is.
    image.fill(Qt::transparent);
    // Only names made of letters and dashes reach the resource folder.
    for (QChar c : name)
        if (!c.isLetter() && c != u'-')
            return image;
    QFile file(QStringLiteral(":/qt/qml/Nembra/App/Icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return image;
    QByteArray svg = file.readAll();
    svg.replace("currentColor", QColor(colour).isValid() ? QColor(colour).name().toLatin1() : QByteArray("#000000"));
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace Nembra
