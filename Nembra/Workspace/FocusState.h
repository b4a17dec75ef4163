#pragma once

#include <QObject>

namespace Nembra {

// Whether the user is looking at the application: read markers move only then, and the views' timers
// that matter only to a watching user wait while it is away. The application installs one over its
// platform's window system; tests install their own, whose states they set.
class FocusState : public QObject {
    Q_OBJECT

public:
    enum class ApplicationState {
        Active,    // in front, taking input
        Inactive,  // visible, another application in front
        Hidden,    // no window visible
        Suspended, // stopped by the system
    };
    Q_ENUM(ApplicationState)

    virtual ApplicationState applicationState() const = 0;
    // One of its windows has the keyboard focus.
    virtual bool hasKeyWindow() const = 0;
    // The application is the active one.
    bool active() const { return applicationState() == ApplicationState::Active; }

signals:
    // The application state or the key window changed.
    void stateChanged();
};

} // namespace Nembra
