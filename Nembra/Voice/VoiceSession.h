#pragma once

#include "Nembra/Workspace/Draft.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace Nembra {

// The state of one dictation in a composer, as a plain value. Work that ends later hands back the id
// that `begin` returned; a new dictation or a cancel makes every earlier answer harmless.
class VoiceSession {
public:
    enum class Stage { Idle, Authorizing, Recording, Transcribing, Ready, Failed };
    struct Phase {
        Stage stage = Stage::Idle;
        // The start of the recording, while recording.
        QDateTime start;
        // The user-facing failure, when failed.
        QString message;
        bool operator==(const Phase&) const = default;

        static Phase recording(QDateTime start) { return {Stage::Recording, std::move(start), {}}; }
        static Phase failed(QString message) { return {Stage::Failed, {}, std::move(message)}; }
    };

    static constexpr const char* interrupted = "转写中断";
    static constexpr const char* nothingHeard = "未识别到语音，请重试。";
    static constexpr const char* incomplete = "未收到完整转写";

    VoiceSession() = default;
    VoiceSession(bool cloud, Phase phase, QString text, QUuid id = QUuid::createUuid())
        : m_cloud(cloud), m_phase(std::move(phase)), m_text(std::move(text)), m_id(id) {}

    bool cloud() const { return m_cloud; }
    const Phase& phase() const { return m_phase; }
    Stage stage() const { return m_phase.stage; }
    const QString& text() const { return m_text; }
    const QUuid& id() const { return m_id; }
    bool requestedSend() const { return m_requestedSend; }

    bool canInsert() const;
    // Blocks the composer's send and a new dictation.
    bool holdsSend() const;
    bool shouldSend() const;

    QUuid begin(bool cloud = false);
    void record(const QUuid& id, const QDateTime& at);
    void stop(bool send = false);
    void result(const QUuid& id, const std::optional<QString>& text, bool final, bool failed);
    void fail(const QUuid& id, const QString& message);
    void cancel();
    // Appends the transcript to the draft on a line of its own, gives the draft a new transaction and
    // ends the dictation; nothing without an insertable transcript.
    void insert(Draft& draft);

    bool operator==(const VoiceSession&) const = default;

private:
    bool m_cloud = false;
    Phase m_phase;
    QString m_text;
    QUuid m_id = QUuid::createUuid();
    bool m_requestedSend = false;
};

} // namespace Nembra
