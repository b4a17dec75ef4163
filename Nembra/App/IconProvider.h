#pragma once

#include <QQuickImageProvider>

namespace Nembra {

// Draws the line icons of the interface in any colour: "image://icon/<name>?<colour>", for example
// "image://icon/teams?#5E646D". The pictures are our own SVGs whose strokes use currentColor.
class IconProvider : public QQuickImageProvider {
public:
    IconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static constexpr const char* providerName = "icon";
};

} // namespace Nembra
