/*
 * Backs the file previews with two QML types: one hands a document object its source URL, the
 * other paints a decoded image. Setting either the document or the source ends in the same write,
 * so the two may be set in any order. The image item paints from its image, scale and origin, and
 * each accepted change schedules a repaint.
 */
#include "PreviewTypes.h"

#include <QPainter>

namespace Nembra {

namespace {

QtMessageHandler passedOn = nullptr;

void withoutNullReceiver(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message != u"QCoreApplication::postEvent: Unexpected null receiver")
        passedOn(type, context, message);
}

} // namespace

void PdfSource::setDocument(QObject* document)
{
    if (m_document == document)
        return;
    m_document = document;
    write();
    emit changed();
}

void PdfSource::setSource(const QUrl& source)
{
    if (m_source == source)
        return;
    m_source = source;
    write();
    emit changed();
}

void PdfSource::write()
{
    // The QPointer reads null if the document was destroyed, and a source the document already has
    // is not set again.
    if (!m_document || m_document->property("source").toUrl() == m_source)
        return;
    passedOn = qInstallMessageHandler(withoutNullReceiver);
    m_document->setProperty("source", m_source);
    qInstallMessageHandler(passedOn);
}

void DecodedImage::setImage(const QImage& image)
{
    m_image = image;
    setImplicitSize(image.width(), image.height());
    update();
    emit imageChanged();
}

void DecodedImage::setImageScale(double scale)
{
    // Zero and negative scales are refused because paint divides by the scale.
    if (qFuzzyCompare(m_scale, scale) || scale <= 0)
        return;
    m_scale = scale;
    update();
    emit viewChanged();
}

void DecodedImage::setOrigin(QPointF origin)
{
    if (m_origin == origin)
        return;
    m_origin = origin;
    update();
    emit viewChanged();
}

void DecodedImage::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    // The part of the image under the item, and where it goes: nothing outside the item is scaled.
    const QRectF placed(m_origin, QSizeF(m_image.width() * m_scale, m_image.height() * m_scale));
    const QRectF target = placed.intersected(QRectF(0, 0, width(), height()));
    if (target.isEmpty())
        return;
    // Maps the target back to image pixels: with scale 2, origin (-100, 0) and a 300×200 item
    // inside the scaled image, the source is 150×100 at (50, 0).
    const QRectF source((target.x() - m_origin.x()) / m_scale, (target.y() - m_origin.y()) / m_scale,
                        target.width() / m_scale, target.height() / m_scale);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image, source);
}

} // namespace Nembra
