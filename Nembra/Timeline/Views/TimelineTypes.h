#pragma once

#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Nembra {

// The room view's model types, which live in the headless model, as the views see them.
struct RoomTimelineForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::RoomTimeline)
    QML_NAMED_ELEMENT(RoomTimeline)
    QML_UNCREATABLE("Made by the application")
};

struct RoomReadingForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::RoomReading)
    QML_NAMED_ELEMENT(RoomReading)
    QML_UNCREATABLE("Made by the room view")
};

struct NewTaskNoticeForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::NewTaskNotice)
    QML_NAMED_ELEMENT(NewTaskNotice)
    QML_UNCREATABLE("Made by the room view")
};

struct TimelineRowsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::TimelineRows)
    QML_NAMED_ELEMENT(TimelineRows)
    QML_UNCREATABLE("Made by the room view")
};

} // namespace Nembra
