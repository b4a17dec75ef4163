#pragma once

#include "Nembra/ReviewCard/ReviewCardModel.h"

#include <QtQml/qqml.h>

namespace Nembra {

// A review card's model, which lives in the headless model, made by each card.
struct ReviewCardModelForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::ReviewCardModel)
    QML_NAMED_ELEMENT(ReviewCardModel)
};

} // namespace Nembra
