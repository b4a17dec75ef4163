#pragma once

#include "Nembra/AgentCards/MessageCards.h"

#include <QtQml/qqml.h>

namespace Nembra {

// The task and progress cards of a message, which live in the headless model, as the views see them.
struct MessageCardsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::MessageCards)
    QML_NAMED_ELEMENT(MessageCards)
    QML_UNCREATABLE("Made by the room view")
};

} // namespace Nembra
