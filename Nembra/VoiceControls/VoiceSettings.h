#pragma once

#include "Nembra/Dashboard/DashboardSpeech.h"
#include "Nembra/VoiceControls/SpeechSignIn.h"
#include "Nembra/VoiceControls/VoiceChoices.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

namespace Nembra {

class VoiceInput;
class Workspace;

// The composer's voice controls for the signed-in account: the stored choices, the texts of the two
// buttons, and the settings popover with its cloud probe and the dashboard sign-in.
class VoiceSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool cloud READ cloud WRITE chooseCloud NOTIFY choicesChanged)
    Q_PROPERTY(QString language READ languageValue WRITE chooseLanguage NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList languages READ languages NOTIFY choicesChanged)
    // The chosen language's place among `languages`.
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY choicesChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY choicesChanged)
    Q_PROPERTY(QString microphoneTip READ microphoneTip NOTIFY choicesChanged)
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    // Empty while the probe has not answered; else "available", "denied", "unconfigured", "signIn" or "unavailable".
    Q_PROPERTY(QString access READ accessValue NOTIFY accessChanged)
    Q_PROPERTY(bool cloudEnabled READ cloudEnabled NOTIFY accessChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    // Why the saved choice cannot record here, before any recording; empty when it can.
    Q_PROPERTY(QString unavailable READ unavailable NOTIFY choicesChanged)
    // "form" for the sign-in, "address" when the account's two addresses differ, else empty.
    Q_PROPERTY(QString signInMode READ signInMode NOTIFY accessChanged)
    Q_PROPERTY(Nembra::SpeechSignIn* signIn READ signIn NOTIFY accessChanged)

public:
    static constexpr const char* checking = "正在检查百炼配置…";
    static constexpr const char* onThisComputer = "在这台电脑上识别，音频不上传。";
    static constexpr const char* sameAddress = "请使用同一工作区的统一登录地址。";

    // Signed in: the workspace has a session while the controls exist.
    VoiceSettings(Workspace& workspace, VoiceInput& voice, QObject* parent = nullptr);
    ~VoiceSettings() override;

    bool cloud() const;
    void chooseCloud(bool cloud);
    SpeechLanguage language() const;
    QString languageValue() const { return rawValue(language()); }
    void chooseLanguage(const QString& value);
    QVariantList languages() const;
    int languageIndex() const;
    QString accessibleValue() const;
    QString microphoneTip() const;

    bool showing() const { return m_showing; }
    void setShowing(bool showing);
    const std::optional<DashboardSpeech::Access>& access() const { return m_access; }
    QString accessValue() const;
    bool cloudEnabled() const { return m_access == DashboardSpeech::Access::Available; }
    QString hint() const;
    QString unavailable() const;
    QString signInMode() const;
    SpeechSignIn* signIn() const { return m_signIn; }

    // The service of the session now, with the permission level of the profile now.
    std::optional<DashboardSpeech> service() const;

    // The settings button: every opening starts without an answer and probes again.
    Q_INVOKABLE void openSettings();
    // The microphone button: asks the composer to prepare, then starts the recorder, which alone decides
    // whether the choice can record here and says why not in the voice panel.
    Q_INVOKABLE void startRecording();

signals:
    void choicesChanged();
    void showingChanged();
    void accessChanged();
    void hintChanged();
    // Before every recording, synchronously: the composer makes sure of its draft and target.
    void prepareRequested();

private:
    void probe();
    void dropProbe();
    void setAccess(std::optional<DashboardSpeech::Access> access);
    std::optional<VoiceChoices> choices() const;
    // The probe's key: the account and the permission level.
    QString probeKey() const;

    QPointer<Workspace> m_workspace;
    QPointer<VoiceInput> m_voice;
    bool m_showing = false;
    std::optional<DashboardSpeech::Access> m_access;
    std::shared_ptr<NBCore::Cancellation> m_probe;
    QString m_probedKey;
    QPointer<SpeechSignIn> m_signIn;
};

} // namespace Nembra
