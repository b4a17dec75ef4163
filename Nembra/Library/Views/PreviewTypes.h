#pragma once

#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/MarkdownDocument.h"
#include "Nembra/Library/PreviewHost.h"
#include "Nembra/Library/ZoomLevel.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

struct FilePreviewForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::FilePreview)
    QML_NAMED_ELEMENT(FilePreview)
    QML_UNCREATABLE("Made by the preview host")
};

struct MarkdownDocumentForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::MarkdownDocument)
    QML_NAMED_ELEMENT(MarkdownDocument)
    QML_UNCREATABLE("Made by the preview content")
};

// The sheet's file: `Workspace::preview` as the root view hosts it.
class LibraryPreviewHost : public PreviewHost {
    Q_OBJECT
    QML_NAMED_ELEMENT(PreviewHost)
public:
    using PreviewHost::PreviewHost;
};

class LibraryImageZoom : public ImageZoom {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImageZoom)
public:
    using ImageZoom::ImageZoom;
};

// The PDF view's zoom: ×1.25 steps between 0.25 and 8.
class PdfZoom : public ZoomLevel {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PdfZoom(QObject* parent = nullptr) : ZoomLevel(0.25, 8, parent) {}
};

// Gives a PdfDocument its source. Qt 6.4's setter drops a carrier file it never made, and each load
// printed "QCoreApplication::postEvent: Unexpected null receiver"; that one line is held back while the
// source is written, every other message passes.
class PdfSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY changed)
public:
    using QObject::QObject;
    QObject* document() const { return m_document; }
    void setDocument(QObject* document);
    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);

signals:
    void changed();

private:
    void write();

    QPointer<QObject> m_document;
    QUrl m_source;
};

// The visible part of a decoded image at `imageScale`: the item covers the viewport, and `origin` is where
// the image's top left corner lies in the item's coordinates. Only the viewport is ever drawn, at the
// screen's resolution, so memory stays that of the viewport at any zoom.
class DecodedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(double imageScale READ imageScale WRITE setImageScale NOTIFY viewChanged)
    Q_PROPERTY(QPointF origin READ origin WRITE setOrigin NOTIFY viewChanged)
public:
    using QQuickPaintedItem::QQuickPaintedItem;
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    double imageScale() const { return m_scale; }
    void setImageScale(double scale);
    QPointF origin() const { return m_origin; }
    void setOrigin(QPointF origin);
    void paint(QPainter* painter) override;

signals:
    void imageChanged();
    void viewChanged();

private:
    QImage m_image;
    double m_scale = 1;
    QPointF m_origin;
};

} // namespace Nembra
