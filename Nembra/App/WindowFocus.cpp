/*
 * Answers focus questions straight from Qt's application object and emits stateChanged whenever
 * the application's state or focus window changes, or the focused window is destroyed.
 */
#include "Nembra/App/WindowFocus.h"

#include <QGuiApplication>
#include <QWindow>

namespace Nembra {

WindowFocus::WindowFocus()
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &FocusState::stateChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // Only the current focus window is watched, so the previous one's connection goes first;
        // otherwise each return to a window would add another.
        disconnect(m_keyWindowGone);
        if (window)
            m_keyWindowGone = connect(window, &QObject::destroyed, this, &FocusState::stateChanged);
        emit stateChanged();
    });
}

FocusState::ApplicationState WindowFocus::applicationState() const
{
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive: return ApplicationState::Active;
    case Qt::ApplicationInactive: return ApplicationState::Inactive;
    case Qt::ApplicationHidden: return ApplicationState::Hidden;
    case Qt::ApplicationSuspended: return ApplicationState::Suspended;
    }
    return ApplicationState::Inactive;
}

bool WindowFocus::hasKeyWindow() const
{
    return QGuiApplication::focusWindow() != nullptr;
}

} // namespace Nembra
