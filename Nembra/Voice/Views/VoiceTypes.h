#pragma once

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

} // namespace Nembra
