#pragma once

#include "Nembra/ChatMemberText/MessageLineRows.h"

#include <QtQml/qqml.h>

namespace Nembra {

// The text's model types, which live in the headless model, as the views see them.
struct MessageLineRowsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::MessageLineRows)
    QML_NAMED_ELEMENT(MessageLineRows)
};

} // namespace Nembra
