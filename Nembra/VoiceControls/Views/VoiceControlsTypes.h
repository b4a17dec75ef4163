/*
 * Registers the voice settings and the sign-in form as named QML types that QML can refer to but
 * not create, leaving their own headers free of QML macros.
 */
#pragma once

#include "Nembra/VoiceControls/SpeechSignIn.h"
#include "Nembra/VoiceControls/VoiceSettings.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Nembra {

struct VoiceSettingsForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::VoiceSettings)
    QML_NAMED_ELEMENT(VoiceSettings)
    QML_UNCREATABLE("Made by the composer")
};

struct SpeechSignInForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::SpeechSignIn)
    QML_NAMED_ELEMENT(SpeechSignIn)
    QML_UNCREATABLE("Made by the voice settings")
};

} // namespace Nembra
