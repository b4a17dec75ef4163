#include "Nembra/App/WindowFocus.h"

#include <QGuiApplication>

namespace Nembra {

bool WindowFocus::active() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool WindowFocus::hasKeyWindow() const
{
    return QGuiApplication::focusWindow() != nullptr;
}

} // namespace Nembra
