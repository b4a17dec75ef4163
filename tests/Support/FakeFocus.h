#pragma once

// The application's focus state as a test sets it: changes are told like the window's.
#include "Nembra/Workspace/FocusState.h"

namespace NBTest {

struct FakeFocus final : Nembra::FocusState {
    ApplicationState state = ApplicationState::Active;
    ApplicationState applicationState() const override { return state; }
    bool hasKeyWindow() const override { return state == ApplicationState::Active; }
    void set(ApplicationState next)
    {
        state = next;
        emit stateChanged();
    }
};

} // namespace NBTest
