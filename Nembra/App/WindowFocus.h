#pragma once

#include "Nembra/Workspace/FocusState.h"

namespace Nembra {

// The focus state of this process's windows, as the platform's window system reports it.
class WindowFocus : public FocusState {
public:
    WindowFocus();
    ApplicationState applicationState() const override;
    bool hasKeyWindow() const override;

private:
    // The key window's destruction: Qt drops a destroyed window's focus without telling.
    QMetaObject::Connection m_keyWindowGone;
};

} // namespace Nembra
