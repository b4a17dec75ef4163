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

LinkKeys::LinkKeys(QObject* parent) : QObject(parent)
{
    static SystemDesktop system;
    if (!DesktopServices::current())
        DesktopServices::install(&system);
}

bool LinkKeys::external() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

} // namespace Nembra
