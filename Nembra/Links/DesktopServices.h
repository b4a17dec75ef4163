#pragma once

#include <QString>
#include <QUrl>

namespace Nembra {

// What leaves the application from a message: a link handed to the system, a text put on the clipboard.
// The application installs the system's; tests install their own and see what would have left.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // False when the system has nothing that opens it.
    virtual bool openExternally(const QUrl& url) = 0;
    virtual void copy(const QString& text) = 0;

    // None until one is installed: then nothing leaves.
    static DesktopServices* current();
    // The caller keeps the services alive while installed.
    static void install(DesktopServices* services);
};

} // namespace Nembra
