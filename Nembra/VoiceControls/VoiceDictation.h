#pragma once

#include "Nembra/Voice/VoiceInput.h"
#include "Nembra/VoiceControls/VoiceSettings.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace Nembra {

class Workspace;

// A room composer's dictation: its recorder and controls, and the draft a transcript may go into. The
// recording target (the account and the draft's transaction) is taken before every recording; a
// transcript is accepted only while the room is still selected and the target still holds, else the
// dictation is dropped.
class VoiceDictation : public QObject {
    Q_OBJECT
    Q_PROPERTY(Nembra::VoiceInput* voice READ voice CONSTANT)
    Q_PROPERTY(Nembra::VoiceSettings* settings READ settings CONSTANT)
    // The controls are disabled while a dictation holds the composer or the room sends.
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY controlsEnabledChanged)

public:
    VoiceDictation(Workspace& workspace, QString room, std::shared_ptr<AudioInput> input, std::shared_ptr<Clock> clock,
                   QObject* parent = nullptr);

    VoiceInput* voice() { return &m_voice; }
    VoiceSettings* settings() { return &m_settings; }
    bool controlsEnabled() const;

    // The room's draft exists and its transaction is the target.
    void prepare();
    // Takes the transcript into the draft, and sends when that was asked; otherwise drops the dictation.
    Q_INVOKABLE void accept();

signals:
    void controlsEnabledChanged();
    // The transcript went into the draft without sending: the composer focuses its field.
    void inserted();

private:
    struct Target {
        QUuid account;
        QString transaction;
    };

    QPointer<Workspace> m_workspace;
    QString m_room;
    VoiceInput m_voice;
    VoiceSettings m_settings;
    std::optional<Target> m_target;
};

} // namespace Nembra
