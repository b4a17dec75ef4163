#pragma once

#include "Nembra/Links/DesktopServices.h"

namespace Nembra {

// The system's link opener and clipboard.
class SystemDesktop : public DesktopServices {
public:
    bool openExternally(const QUrl& url) override;
    void copy(const QString& text) override;

    // Installed as the application starts, so that copying works before any link was followed; services
    // a test installed first stay.
    static void installUnlessOther();
};

} // namespace Nembra
