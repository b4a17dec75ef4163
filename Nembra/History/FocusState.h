#pragma once

namespace Nembra {

// Whether the user is looking at the application: read markers move only then. The application
// installs one over its platform's window system; tests set their own.
class FocusState {
public:
    virtual ~FocusState() = default;
    // The application is the active one.
    virtual bool active() const = 0;
    // One of its windows has the keyboard focus.
    virtual bool hasKeyWindow() const = 0;
};

} // namespace Nembra
