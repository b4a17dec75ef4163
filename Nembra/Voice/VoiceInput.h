#pragma once

#include "Nembra/LocalSpeech/LocalSpeech.h"
#include "Nembra/Voice/AudioInput.h"
#include "Nembra/Dashboard/DashboardSpeech.h"
#include "Nembra/Voice/VoiceSession.h"
#include "Nembra/Requests/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// The microphone recorder behind a composer's dictation: one session, one input, the chosen engine,
// ten input levels and the 60-second limit. It never sends: the wish to send travels as the session's
// shouldSend, and the composer acts on it. Main thread; the capture thread only feeds the engine and
// posts levels, which carry the dictation's id.
class VoiceInput : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY sessionChanged)
    Q_PROPERTY(QString text READ text NOTIFY sessionChanged)
    Q_PROPERTY(QString message READ message NOTIFY sessionChanged)
    Q_PROPERTY(QDateTime started READ started NOTIFY sessionChanged)
    Q_PROPERTY(bool canInsert READ canInsert NOTIFY sessionChanged)
    Q_PROPERTY(bool holdsSend READ holdsSend NOTIFY sessionChanged)
    Q_PROPERTY(QVariantList levels READ levelList NOTIFY levelsChanged)
    // The time since the recording began, as "0:07", while recording.
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY elapsedChanged)

public:
    static constexpr int levelCount = 10;
    static constexpr std::chrono::seconds recordingLimit{60};
    static constexpr std::chrono::seconds finalWait{15};
    static constexpr const char* noMicrophone = "未找到可用麦克风。";
    static constexpr const char* microphoneSwitched = "麦克风已切换，请重新录音。";
    static constexpr const char* noLocalRecogniser = "此语言的本地识别不可用，请切换语言或继续打字。";
    static constexpr const char* unconvertible = "无法转换麦克风音频。";
    static constexpr const char* timedOut = "转写超时";

    using LocalSpeechFactory = std::function<std::unique_ptr<LocalSpeech>(const AudioFormat&, SpeechLanguage)>;

    VoiceInput(std::shared_ptr<AudioInput> input, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~VoiceInput() override;

    // Tests give the on-device path an engine of their own, which serves every language.
    void setLocalSpeech(LocalSpeechFactory factory)
    {
        m_localSpeech = std::move(factory);
        m_localLanguages = [](SpeechLanguage) { return true; };
    }
    // Whether the on-device path can recognise the language here.
    bool onDevice(SpeechLanguage language) const { return m_localLanguages(language); }

    const VoiceSession& session() const { return m_session; }
    const QList<double>& levels() const { return m_levels; }
    AudioInput& input() const { return *m_input; }

    // Begins a dictation unless one holds the composer; in the cloud when `cloud` is given. Returns once
    // it records, failed, was refused or was superseded.
    QCoro::Task<> start(std::optional<DashboardSpeech> cloud, SpeechLanguage language);
    Q_INVOKABLE void stop(bool send = false);
    Q_INVOKABLE void cancel();
    void insert(Draft& draft);

    // The level of one buffer: twice the square root of the peak over every eighth frame of the first
    // channel, at most 1.
    static float level(std::span<const float> interleaved, int channels);

    QString phaseName() const;
    QString text() const { return m_session.text(); }
    QString message() const { return m_session.phase().message; }
    QDateTime started() const { return m_session.phase().start; }
    bool canInsert() const { return m_session.canInsert(); }
    bool holdsSend() const { return m_session.holdsSend(); }
    QVariantList levelList() const;
    QString elapsed() const;

signals:
    void sessionChanged();
    void levelsChanged();
    void elapsedChanged();

private:
    bool record(const QUuid& id, const AudioFormat& format, AudioInput::Tap append, std::function<void()> finish);
    void receive(const QUuid& id, const std::optional<QString>& text, bool final, bool failed);
    void fail(const QUuid& id, const QString& message);
    void endAudio();
    void cancelRecognition();
    void dropLocal();
    void pushLevel(const QUuid& id, float level);
    using UploadAction = std::function<QCoro::Task<QString>(std::shared_ptr<NBCore::Cancellation>)>;
    QCoro::Task<> upload(QUuid id, UploadAction action);
    void changed();
    void tick(const QUuid& id, int second);

    std::shared_ptr<AudioInput> m_input;
    std::shared_ptr<Clock> m_clock;
    LocalSpeechFactory m_localSpeech;
    std::function<bool(SpeechLanguage)> m_localLanguages;
    VoiceSession m_session;
    QList<double> m_levels;
    std::function<void()> m_finishInput;
    std::unique_ptr<QObject> m_timeout;
    std::unique_ptr<QObject> m_tick;
    std::unique_ptr<LocalSpeech> m_local;
    // The prepared cloud upload, run at the stop.
    UploadAction m_upload;
    // Cancelled when the running upload is no longer wanted.
    std::shared_ptr<NBCore::Cancellation> m_transcription;
};

} // namespace Nembra
