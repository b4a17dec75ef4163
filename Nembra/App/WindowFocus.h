#pragma once

#include "Nembra/History/FocusState.h"

namespace Nembra {

// The focus state of this process's windows, as the platform's window system reports it.
class WindowFocus : public FocusState {
public:
    bool active() const override;
    bool hasKeyWindow() const override;
};

} // namespace Nembra
