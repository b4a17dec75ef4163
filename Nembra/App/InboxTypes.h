#pragma once

#include "Nembra/Inbox/InboxTray.h"

#include <QtQml/qqml.h>

namespace Nembra {

// The inbox's model, which lives in the headless model, as the shell's views see it: the room list
// makes its own, the room header makes one for its room.
struct InboxTrayForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::InboxTray)
    QML_NAMED_ELEMENT(InboxTray)
};

} // namespace Nembra
