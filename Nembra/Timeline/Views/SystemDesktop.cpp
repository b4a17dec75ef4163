/*
 * Passes URLs and text on to Qt's desktop and clipboard, and can install itself as the desktop
 * service.
 */
#include "SystemDesktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace Nembra {

bool SystemDesktop::openExternally(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void SystemDesktop::copy(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SystemDesktop::installUnlessOther()
{
    // Static, so the installed pointer outlives this call.
    static SystemDesktop system;
    if (!DesktopServices::current())
        DesktopServices::install(&system);
}

} // namespace Nembra
