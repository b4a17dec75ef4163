#include "PreviewTypes.h"

#include <QPainter>

namespace Nembra {

void DecodedImage::setImage(const QImage& image)
{
    m_image = image;
    setImplicitSize(image.width(), image.height());
    update();
    emit imageChanged();
}

void DecodedImage::setImageScale(double scale)
{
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
    const QRectF source((target.x() - m_origin.x()) / m_scale, (target.y() - m_origin.y()) / m_scale,
                        target.width() / m_scale, target.height() / m_scale);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image, source);
}

} // namespace Nembra
