#pragma once

#include "Nembra/Voice/ReminderSettings.h"
#include "Nembra/Voice/VoiceInput.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Nembra {

// The recorder, which lives in the headless model, as the voice views see it.
struct VoiceInputForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::VoiceInput)
    QML_NAMED_ELEMENT(VoiceInput)
    QML_UNCREATABLE("Made by the composer's dictation")
};

struct ReminderSettingsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::ReminderSettings)
    QML_NAMED_ELEMENT(ReminderSettings)
    QML_UNCREATABLE("Made by the room details for an assistant conversation")
};

} // namespace Nembra
