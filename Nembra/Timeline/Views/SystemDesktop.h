#pragma once

#include "Nembra/Timeline/DesktopServices.h"

namespace Nembra {

// The system's link opener and clipboard.
class SystemDesktop : public DesktopServices {
public:
    void openExternally(const QUrl& url) override;
    void copy(const QString& text) override;
};

} // namespace Nembra
