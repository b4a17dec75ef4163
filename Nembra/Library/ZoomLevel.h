#pragma once

#include <QObject>

namespace Nembra {

// A zoom factor that steps by ×1.25 and ÷1.25 and stops stepping once it has passed a bound.
class ZoomLevel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double factor READ factor NOTIFY changed)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY changed)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY changed)
    Q_PROPERTY(QString percent READ percent NOTIFY changed)

public:
    static constexpr double step = 1.25;

    ZoomLevel(double minimum, double maximum, QObject* parent = nullptr)
        : QObject(parent), m_minimum(minimum), m_maximum(maximum) {}

    double factor() const { return m_factor; }
    bool canZoomIn() const { return m_factor < m_maximum; }
    bool canZoomOut() const { return m_factor > m_minimum; }
    QString percent() const { return QString::number(int(m_factor * 100)) + u'%'; }

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void reset();

signals:
    void changed();

private:
    double m_minimum;
    double m_maximum;
    double m_factor = 1;
};

// The image viewer's scale: the fit of the image into the space it is given (never enlarged, below the
// 40 points of toolbar and spacing), or a scale the user set.
class ImageZoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
    Q_PROPERTY(double availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY changed)
    Q_PROPERTY(double imageWidth READ imageWidth WRITE setImageWidth NOTIFY changed)
    Q_PROPERTY(double imageHeight READ imageHeight WRITE setImageHeight NOTIFY changed)
    Q_PROPERTY(double fit READ fit NOTIFY changed)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY changed)
    Q_PROPERTY(double sliderFrom READ sliderFrom NOTIFY changed)
    Q_PROPERTY(double sliderTo READ sliderTo CONSTANT)
    Q_PROPERTY(QString percent READ percent NOTIFY changed)
    Q_PROPERTY(bool fitted READ fitted NOTIFY changed)

public:
    using QObject::QObject;

    double availableWidth() const { return m_width; }
    void setAvailableWidth(double width);
    double availableHeight() const { return m_height; }
    void setAvailableHeight(double height);
    double imageWidth() const { return m_imageWidth; }
    void setImageWidth(double width);
    double imageHeight() const { return m_imageHeight; }
    void setImageHeight(double height);
    double fit() const;
    double scale() const { return m_zoom > 0 ? m_zoom : fit(); }
    // The user's scale; it no longer follows the space.
    void setScale(double scale);
    double sliderFrom() const { return std::min(fit(), 0.1); }
    double sliderTo() const { return 3; }
    QString percent() const { return QString::number(int(scale() * 100)) + u'%'; }
    bool fitted() const { return m_zoom <= 0; }

    Q_INVOKABLE void fitToSpace();
    Q_INVOKABLE void naturalSize() { setScale(1); }

signals:
    void changed();

private:
    void assign(double& field, double value);

    double m_width = 0;
    double m_height = 0;
    double m_imageWidth = 0;
    double m_imageHeight = 0;
    // 0 while fitted.
    double m_zoom = 0;
};

} // namespace Nembra
