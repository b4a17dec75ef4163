#include "Nembra/Timeline/Views/ComposerTypes.h"

#include "Nembra/Timeline/ComposerLayout.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>

namespace Nembra {

namespace {

QByteArray clipboardImage()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    for (const QString& format : data->formats()) {
        if (format.startsWith(u"image/"))
            return data->data(format);
    }
    if (!data->hasImage())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
    return png;
}

} // namespace

bool ComposerDesk::pasteImage(ComposerModel* composer) const
{
    const QByteArray image = clipboardImage();
    if (image.isEmpty() || !composer)
        return false;
    composer->pasteImage(image);
    return true;
}

// The focus may be in a web page, whose items come from Qt WebEngine's library, built without run-time type
// information: the sanitiser's check of member calls cannot tell them from broken objects.
__attribute__((no_sanitize("vptr"))) bool ComposerDesk::inPopup(QQuickItem* focused) const
{
    // Popups stand in the window's overlay, a layer over the content that Qt keeps to itself; the layers
    // are Qt Quick's own items, the focused item's ancestors may not be.
    const QQuickWindow* window = focused ? focused->window() : nullptr;
    if (!window)
        return false;
    const QQuickItem* overlay = nullptr;
    for (const QQuickItem* layer : window->contentItem()->childItems())
        if (layer->inherits("QQuickOverlay"))
            overlay = layer;
    for (const QQuickItem* item = focused; item && overlay; item = item->parentItem())
        if (item == overlay)
            return true;
    return false;
}

QVariantMap ComposerDesk::row(double width, bool expanded, double leftWidth, double leftHeight, double rightWidth,
                              double rightHeight, double editorHeight) const
{
    const ComposerLayout::Children children{
        .leftWidth = [leftWidth](double offered) { return std::min(leftWidth, offered); },
        .rightWidth = rightWidth,
        .leftHeight = leftHeight,
        .rightHeight = rightHeight,
        .editorHeight = [editorHeight](double) { return editorHeight; },
    };
    const ComposerLayout layout(expanded);
    const QSizeF size = layout.size(width, children);
    const ComposerLayout::Placement placement = layout.place(QRectF(QPointF(0, 0), size), children);
    return {{QStringLiteral("size"), size},
            {QStringLiteral("left"), placement.left},
            {QStringLiteral("editor"), placement.editor},
            {QStringLiteral("right"), placement.right}};
}

} // namespace Nembra
