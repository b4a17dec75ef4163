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

void DecodedImage::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

} // namespace Nembra
