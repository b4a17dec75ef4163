#include "Nembra/VoiceControls/VoiceChoices.h"

#include <QSettings>

namespace Nembra {

VoiceChoices::VoiceChoices(const NBCore::AccountSession& account) : m_prefix(prefix(account)) {}

QString VoiceChoices::prefix(const NBCore::AccountSession& account)
{
    // "%" first, so that an encoded separator cannot be mistaken for a typed one. A user id may hold a
    // "/" as well.
    const auto escaped = [](QString text) {
        return text.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F")).replace(u'\\', QStringLiteral("%5C"));
    };
    return QStringLiteral("speech.") + escaped(account.controller().base()) + u'.' + escaped(account.userID());
}

bool VoiceChoices::cloud() const
{
    return QSettings().value(cloudKey(), false).toBool();
}

void VoiceChoices::setCloud(bool cloud) const
{
    QSettings().setValue(cloudKey(), cloud);
}

SpeechLanguage VoiceChoices::language() const
{
    return speechLanguage(QSettings().value(languageKey()).toString()).value_or(SpeechLanguage::Zh);
}

void VoiceChoices::setLanguage(SpeechLanguage language) const
{
    QSettings().setValue(languageKey(), rawValue(language));
}

} // namespace Nembra
