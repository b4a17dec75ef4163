#pragma once

#include "Nembra/ReadStatusView/ReadStatusModel.h"

#include <QtQml/qqml.h>

namespace Nembra {

// The read line's model, which lives in the headless model, made by each read line.
struct ReadStatusModelForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::ReadStatusModel)
    QML_NAMED_ELEMENT(ReadStatusModel)
};

} // namespace Nembra
