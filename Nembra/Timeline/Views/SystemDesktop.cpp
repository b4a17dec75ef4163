#include "SystemDesktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace Nembra {

void SystemDesktop::openExternally(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void SystemDesktop::copy(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

namespace {

// Installed as the program starts, so that copying works before any link was followed; tests install
// their own over it.
SystemDesktop system;

const bool installedAtStart = [] {
    DesktopServices::install(&system);
    return true;
}();

} // namespace

} // namespace Nembra
