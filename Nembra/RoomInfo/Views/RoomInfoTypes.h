#pragma once

#include "Nembra/RoomInfo/RoomInfoModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Nembra {

// The details panel's model, which lives in the headless model, made by each panel that shows.
struct RoomInfoModelForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::RoomInfoModel)
    QML_NAMED_ELEMENT(RoomInfoModel)
};

} // namespace Nembra
