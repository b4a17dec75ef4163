#pragma once

#include "Nembra/Dashboard/DashboardSpeech.h"
#include "NBCore/Models/AccountSession.h"

#include <QString>

namespace Nembra {

// The two voice choices of one user on one controller, kept as preferences and shared by all rooms.
class VoiceChoices {
public:
    explicit VoiceChoices(const NBCore::AccountSession& account);

    // "speech." + the controller's base URL + "." + the user id, with "/" and "\\" percent-encoded, since
    // the preferences take them as group separators.
    static QString prefix(const NBCore::AccountSession& account);
    QString cloudKey() const { return m_prefix + QStringLiteral(".dashscope"); }
    QString languageKey() const { return m_prefix + QStringLiteral(".language"); }

    bool cloud() const;
    void setCloud(bool cloud) const;
    // A stored value that is no language reads as Chinese.
    SpeechLanguage language() const;
    void setLanguage(SpeechLanguage language) const;

private:
    QString m_prefix;
};

} // namespace Nembra
