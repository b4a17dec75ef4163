#pragma once

#include "Nembra/Timeline/ComposerModel.h"

#include <QObject>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace Nembra {

struct ComposerModelForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::ComposerModel)
    QML_NAMED_ELEMENT(ComposerModel)
    QML_UNCREATABLE("Made by the room view")
};

// What the composer's QML needs of Qt Gui and Quick: the clipboard's image, the pictures folder, the row
// layout and whether the keyboard is in a popup.
class ComposerDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Hands the clipboard's image to the composer as its own bytes (of the first image type it offers; a
    // bare image as PNG). False when it holds no image, so that the editor pastes the text.
    Q_INVOKABLE bool pasteImage(Nembra::ComposerModel* composer) const;
    // The input row's geometry: `size` (width, height) for the available width, and the `left`, `editor`
    // and `right` rectangles in it.
    Q_INVOKABLE QVariantMap row(double width, bool expanded, double leftWidth, double leftHeight, double rightWidth,
                                double rightHeight, double editorHeight) const;
    // Whether the item with the keyboard focus lies in a popup (a menu, a sheet) above the window's
    // content: the pointer is then on that popup.
    Q_INVOKABLE bool inPopup(QQuickItem* focused) const;
};

} // namespace Nembra
