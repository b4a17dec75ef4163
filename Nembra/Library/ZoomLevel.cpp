/*
 * Steps a zoom factor and computes the scale that fits an image into its space. ImageZoom's
 * setters share one function that signals only real changes.
 */
#include "Nembra/Library/ZoomLevel.h"

#include <algorithm>

namespace Nembra {

void ZoomLevel::zoomIn()
{
    if (!canZoomIn())
        return;
    // The bound is tested before the step, so the result may pass it: with a maximum of 8, the
    // tenth step from 1 gives about 9.31.
    m_factor *= step;
    emit changed();
}

void ZoomLevel::zoomOut()
{
    if (!canZoomOut())
        return;
    m_factor /= step;
    emit changed();
}

void ZoomLevel::reset()
{
    m_factor = 1;
    emit changed();
}

void ImageZoom::assign(double& field, double value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void ImageZoom::setAvailableWidth(double width) { assign(m_width, width); }
void ImageZoom::setAvailableHeight(double height) { assign(m_height, height); }
void ImageZoom::setImageWidth(double width) { assign(m_imageWidth, width); }
void ImageZoom::setImageHeight(double height) { assign(m_imageHeight, height); }
void ImageZoom::setScale(double scale) { assign(m_zoom, scale); }
void ImageZoom::fitToSpace() { assign(m_zoom, 0); }

double ImageZoom::fit() const
{
    // The lower limits of 1 avoid division by zero before sizes are set. A 1000×500 image in
    // 500×540 gets min(1, 0.5, 1) = 0.5.
    return std::min({1.0, m_width / std::max(1.0, m_imageWidth), std::max(1.0, m_height - 40) / std::max(1.0, m_imageHeight)});
}

} // namespace Nembra
