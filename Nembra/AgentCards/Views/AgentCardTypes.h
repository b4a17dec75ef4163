#pragma once

#include "Nembra/AgentCards/DecisionCard.h"
#include "Nembra/AgentCards/Views/DecisionCards.h"

#include <QtQml/qqml.h>

namespace Nembra {

// The cards' model types, which live in the headless model, as the views see them.
struct DecisionCardsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::DecisionCards)
    QML_NAMED_ELEMENT(DecisionCards)
};

struct DecisionCardForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::DecisionCard)
    QML_NAMED_ELEMENT(DecisionCard)
    QML_UNCREATABLE("Made by the message's cards")
};

} // namespace Nembra
