/*
 * Serves the voice choices of the current account and checks whether cloud speech is open to it.
 * Choices are read through the workspace's session on each call, so no copy is held here. Opening
 * the settings clears the last answer and starts a probe, whose result sets the hint and the
 * sign-in form and can switch the cloud off. While the settings show, a session or profile change
 * starts another probe if the account or permission level differs.
 */
#include "Nembra/VoiceControls/VoiceSettings.h"

#include "Nembra/Voice/VoiceInput.h"
#include "Nembra/Workspace/Workspace.h"

#include <QVariantMap>

namespace Nembra {

namespace {

// Service and token are held by value so that they live as long as the request. The token is
// checked again after the wait, because an answer may arrive after the probe was dropped.
QCoro::Task<> askAccess(DashboardSpeech service, std::shared_ptr<NBCore::Cancellation> token,
                        std::function<void(DashboardSpeech::Access)> answer)
{
    const DashboardSpeech::Access access = co_await service.access(token);
    if (!token->cancelled())
        answer(access);
}

} // namespace

VoiceSettings::VoiceSettings(Workspace& workspace, VoiceInput& voice, QObject* parent)
    : QObject(parent), m_workspace(&workspace), m_voice(&voice)
{
    connect(&workspace, &Workspace::signedSessionChanged, this, [this] {
        emit choicesChanged();
        if (m_showing && probeKey() != m_probedKey)
            probe();
    });
    connect(&workspace, &Workspace::profileChanged, this, [this] {
        if (m_showing && probeKey() != m_probedKey)
            probe();
    });
}

VoiceSettings::~VoiceSettings()
{
    dropProbe();
}

// Empty without a session; the readers then fall back to on-device recognition and Chinese, and
// the setters do nothing.
std::optional<VoiceChoices> VoiceSettings::choices() const
{
    if (!m_workspace || !m_workspace->session())
        return std::nullopt;
    return VoiceChoices(*m_workspace->session());
}

bool VoiceSettings::cloud() const
{
    const std::optional<VoiceChoices> stored = choices();
    return stored && stored->cloud();
}

void VoiceSettings::chooseCloud(bool cloud)
{
    const std::optional<VoiceChoices> stored = choices();
    // The cloud is chosen only while the probe allows it.
    if (!stored || (cloud && !cloudEnabled()))
        return;
    // `Auto` belongs to the cloud.
    if (!cloud && stored->language() == SpeechLanguage::Auto)
        stored->setLanguage(SpeechLanguage::Zh);
    stored->setCloud(cloud);
    emit choicesChanged();
    emit hintChanged();
}

SpeechLanguage VoiceSettings::language() const
{
    const std::optional<VoiceChoices> stored = choices();
    return stored ? stored->language() : SpeechLanguage::Zh;
}

void VoiceSettings::chooseLanguage(const QString& value)
{
    const std::optional<VoiceChoices> stored = choices();
    const std::optional<SpeechLanguage> language = speechLanguage(value);
    // Automatic detection is refused while the on-device path is chosen, matching the list from
    // languages(), which offers it for the cloud alone.
    if (!stored || !language || (*language == SpeechLanguage::Auto && !stored->cloud()))
        return;
    stored->setLanguage(*language);
    emit choicesChanged();
}

QVariantList VoiceSettings::languages() const
{
    QVariantList list{QVariantMap{{QStringLiteral("text"), QStringLiteral("中文（简体）")}, {QStringLiteral("value"), QStringLiteral("zh")}},
                      QVariantMap{{QStringLiteral("text"), QStringLiteral("English")}, {QStringLiteral("value"), QStringLiteral("en")}}};
    if (cloud())
        list.append(QVariantMap{{QStringLiteral("text"), QStringLiteral("自动识别")}, {QStringLiteral("value"), QStringLiteral("auto")}});
    return list;
}

int VoiceSettings::languageIndex() const
{
    const QVariantList list = languages();
    const QString chosen = languageValue();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].toMap().value(QStringLiteral("value")).toString() == chosen)
            return int(i);
    // A value without an entry in the list selects the first one, Chinese.
    return 0;
}

QString VoiceSettings::accessibleValue() const
{
    return cloud() ? QStringLiteral("百炼") : QStringLiteral("本地");
}

QString VoiceSettings::microphoneTip() const
{
    return cloud() ? QStringLiteral("开始录音，结束后上传至百炼并按量计费") : QStringLiteral("开始本地录音，音频不上传");
}

void VoiceSettings::setShowing(bool showing)
{
    if (m_showing == showing)
        return;
    // Hiding cancels a running probe, but showing does not start one; openSettings does that
    // itself.
    m_showing = showing;
    if (!showing)
        dropProbe();
    emit showingChanged();
}

QString VoiceSettings::accessValue() const
{
    if (!m_access)
        return {};
    switch (*m_access) {
    case DashboardSpeech::Access::Available: return QStringLiteral("available");
    case DashboardSpeech::Access::Denied: return QStringLiteral("denied");
    case DashboardSpeech::Access::Unconfigured: return QStringLiteral("unconfigured");
    case DashboardSpeech::Access::SignIn: return QStringLiteral("signIn");
    case DashboardSpeech::Access::Unavailable: break;
    }
    return QStringLiteral("unavailable");
}

QString VoiceSettings::hint() const
{
    if (!m_access)
        return QString::fromUtf8(checking);
    // Cloud access is open but not chosen, so the hint describes the on-device path instead of the
    // cloud.
    if (*m_access == DashboardSpeech::Access::Available && !cloud())
        return QString::fromUtf8(onThisComputer);
    return DashboardSpeech::hint(*m_access);
}

QString VoiceSettings::unavailable() const
{
    if (cloud() || !m_voice || m_voice->onDevice(language()))
        return {};
    return QString::fromUtf8(VoiceInput::noLocalRecogniser);
}

QString VoiceSettings::signInMode() const
{
    if (m_access != DashboardSpeech::Access::SignIn || !m_workspace || !m_workspace->session())
        return {};
    const NBCore::AccountSession account = *m_workspace->session();
    // The password form is offered when the Matrix server and the controller are the same address;
    // otherwise the mode is "address" and setAccess makes no form.
    return account.matrix() == account.controller() ? QStringLiteral("form") : QStringLiteral("address");
}

std::optional<DashboardSpeech> VoiceSettings::service() const
{
    if (!m_workspace || !m_workspace->signedSession())
        return std::nullopt;
    // Stays empty while no profile is loaded, so the service can tell an unknown level from a
    // known one.
    std::optional<int> level;
    if (m_workspace->profile())
        level = m_workspace->profile()->permissionLevel;
    return DashboardSpeech(*m_workspace->signedSession(), level);
}

// Identifies what a probe's answer depends on: a level going from 0 to 50 turns the ending "-0"
// into "-50", which makes the change handlers probe again. A missing profile counts as 0.
QString VoiceSettings::probeKey() const
{
    if (!m_workspace || !m_workspace->session())
        return {};
    const int level = m_workspace->profile() ? m_workspace->profile()->permissionLevel : 0;
    return m_workspace->session()->id().toString(QUuid::WithoutBraces) + u'-' + QString::number(level);
}

void VoiceSettings::openSettings()
{
    // Clearing the answer makes the hint read as checking until the probe replies. The key is
    // cleared too: if probe finds no signed session it returns without setting one, and the empty
    // key lets a later session change start the probe.
    setAccess(std::nullopt);
    m_probedKey.clear();
    setShowing(true);
    probe();
}

void VoiceSettings::probe()
{
    dropProbe();
    const std::optional<DashboardSpeech> speech = service();
    if (!speech)
        return;
    // Stored before the request starts, so a session or profile signal that leaves the key
    // unchanged does not restart a running probe.
    m_probedKey = probeKey();
    m_probe = std::make_shared<NBCore::Cancellation>();
    // The answer may come after this object is destroyed, hence the guarded pointer in the
    // callback.
    const QPointer<VoiceSettings> self(this);
    askAccess(*speech, m_probe, [self](DashboardSpeech::Access access) {
        if (!self)
            return;
        self->setAccess(access);
        // These two answers rule the cloud out, so the stored choice goes back to on-device, and
        // chooseCloud also replaces automatic detection with Chinese. SignIn and Unavailable leave
        // the choice alone.
        if (access == DashboardSpeech::Access::Denied || access == DashboardSpeech::Access::Unconfigured)
            self->chooseCloud(false);
    });
}

void VoiceSettings::dropProbe()
{
    if (m_probe)
        std::exchange(m_probe, nullptr)->cancel();
}

void VoiceSettings::setAccess(std::optional<DashboardSpeech::Access> access)
{
    m_access = access;
    // Deferred deletion lets a form that is still inside one of its own handlers return before it
    // is destroyed.
    if (m_signIn)
        std::exchange(m_signIn, nullptr)->deleteLater();
    // A fresh form for every answer that asks for one: its state lives only while it is shown.
    if (signInMode() == QStringLiteral("form")) {
        // The "form" mode already implies a live workspace with a session, so the dereference
        // needs no check of its own.
        const NBCore::AccountSession account = *m_workspace->session();
        m_signIn = new SpeechSignIn(*m_workspace, account.id(), account.userID(), account.controller().base(), this);
    }
    emit accessChanged();
    emit hintChanged();
}

void VoiceSettings::startRecording()
{
    if (!m_voice)
        return;
    // Must precede start: the connected VoiceDictation::prepare runs during this emit and records
    // the target that the transcript is later checked against.
    emit prepareRequested();
    std::optional<DashboardSpeech> speech;
    if (cloud())
        speech = service();
    m_voice->start(speech, language());
}

} // namespace Nembra
