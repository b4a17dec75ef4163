#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/Errors/NBError.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <span>

struct soxr;

namespace Nembra {

// The language of a dictation, stored and sent by its raw value. The device treats `Auto` as Chinese.
enum class SpeechLanguage { Zh, En, Auto };
QString rawValue(SpeechLanguage language);
std::optional<SpeechLanguage> speechLanguage(const QString& raw);

// The format in which the microphone delivers 32-bit float samples, interleaved. `device` tells one
// input from another, so that a switch of the default input shows as another format.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    QByteArray device;
    bool usable() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat&) const = default;
};

// Converts captured float audio to 16 kHz mono Int16, one call per buffer; the resampler keeps its state
// between buffers and is never flushed. Not thread-safe: one caller at a time.
class SpeechResampler {
public:
    static constexpr int targetRate = 16000;
    // None when the format cannot be converted.
    static std::unique_ptr<SpeechResampler> make(const AudioFormat& format);
    ~SpeechResampler();
    SpeechResampler(const SpeechResampler&) = delete;
    SpeechResampler& operator=(const SpeechResampler&) = delete;

    // The output room for a buffer of `frames` at `rate`: all it can give, and 16 frames more.
    static qsizetype capacity(qsizetype frames, int rate);
    // None for an empty buffer or a failed conversion; else the samples produced (possibly none).
    std::optional<QList<qint16>> convert(std::span<const float> interleaved);

private:
    SpeechResampler(AudioFormat format, soxr* resampler);
    AudioFormat m_format;
    soxr* m_soxr;
    std::vector<float> m_mono;
};

// The audio of one cloud dictation, kept as 16 kHz mono Int16 up to 60 s, and its WAV file. `append`
// runs on the capture thread; both take the lock for their whole run.
class SpeechWAV {
public:
    class Failure : public NBCore::NBError {
    public:
        enum class Kind { Silent, Conversion };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    static constexpr qsizetype limit = 1'920'000;

    // None when the format cannot be converted.
    static std::unique_ptr<SpeechWAV> make(const AudioFormat& format);
    void append(std::span<const float> interleaved);
    // The whole file; throws Failure when nothing audible was kept or a buffer failed to convert.
    QByteArray data() const;
    // The 44-byte header for `sampleBytes` of samples.
    static QByteArray header(quint32 sampleBytes);

private:
    explicit SpeechWAV(std::unique_ptr<SpeechResampler> resampler) : m_resampler(std::move(resampler)) {}
    mutable QMutex m_lock;
    std::unique_ptr<SpeechResampler> m_resampler;
    QByteArray m_samples;
    bool m_audible = false;
    bool m_failed = false;
};

// The deployment's cloud transcription ("百炼") behind the dashboard's speech endpoint, for one signed-in
// session and the permission level it was built with. Never changes once built.
class DashboardSpeech {
public:
    enum class Access { Available, Denied, Unconfigured, SignIn, Unavailable };
    static QString hint(Access access);

    DashboardSpeech(LoginSession login, std::optional<int> level, NBCore::NetworkSession* transport = nullptr)
        : m_login(std::move(login)), m_level(level), m_transport(transport) {}

    const LoginSession& login() const { return m_login; }
    const std::optional<int>& level() const { return m_level; }

    // Whether the user may transcribe in the cloud now; one probe at most, never throws. A cancelled
    // `token` aborts the probe, which then reads as unavailable.
    QCoro::Task<Access> access(std::shared_ptr<NBCore::Cancellation> token = nullptr) const;
    // The trimmed text of one recording. Sends nothing when `token` is cancelled, and aborts the upload
    // when it is cancelled meanwhile; throws what fails.
    QCoro::Task<QString> transcribe(QByteArray wav, SpeechLanguage language,
                                    std::shared_ptr<NBCore::Cancellation> token = nullptr) const;
    // The sentence for a failed transcription.
    static QString failure(std::exception_ptr error);

private:
    QCoro::Task<QByteArray> request(std::optional<QByteArray> body, SpeechLanguage language,
                                    std::shared_ptr<NBCore::Cancellation> token) const;

    LoginSession m_login;
    std::optional<int> m_level;
    NBCore::NetworkSession* m_transport;
};

} // namespace Nembra
