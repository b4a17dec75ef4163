/*
 * Turns captured speech into a WAV file and has it transcribed through the dashboard. Float
 * buffers pass through a resampler to 16 kHz mono Int16 and collect in SpeechWAV under a lock;
 * data() then puts a header before them, giving bytes that transcribe() can upload. The probe and
 * the upload share request(), so both identify the user in the same way. access() folds its
 * failures into a state, while transcribe() throws them for failure() to put into words.
 */
#include "Nembra/Dashboard/DashboardSpeech.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkError.h"
#include "NBCore/JSON/Decoding.h"

#include <QMutexLocker>
#include <QtEndian>

#include <soxr.h>

#include <cmath>

using namespace std::chrono_literals;

namespace Nembra {

QString rawValue(SpeechLanguage language)
{
    // There is no default case, so a compiler can point out a language added without a raw value;
    // Zh leaves the switch and takes the last return.
    switch (language) {
    case SpeechLanguage::En: return QStringLiteral("en");
    case SpeechLanguage::Auto: return QStringLiteral("auto");
    case SpeechLanguage::Zh: break;
    }
    return QStringLiteral("zh");
}

std::optional<SpeechLanguage> speechLanguage(const QString& raw)
{
    // Searching through rawValue() keeps both directions in step, but a new language must also
    // join this list. The match is exact: "en" gives En, "EN" gives none.
    for (const SpeechLanguage language : {SpeechLanguage::Zh, SpeechLanguage::En, SpeechLanguage::Auto})
        if (rawValue(language) == raw)
            return language;
    return std::nullopt;
}

// ---- Conversion

std::unique_ptr<SpeechResampler> SpeechResampler::make(const AudioFormat& format)
{
    // This check also guarantees the positive rate and channel count that convert() and capacity()
    // divide by.
    if (!format.usable())
        return nullptr;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
    // The resampler is created for one channel whatever the format says, because convert() hands
    // it mono samples only.
    soxr_t resampler = soxr_create(format.sampleRate, targetRate, 1, &error, &io, &quality, nullptr);
    if (error || !resampler) {
        soxr_delete(resampler);
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. From here the object owns the soxr
    // handle and deletes it in its destructor.
    return std::unique_ptr<SpeechResampler>(new SpeechResampler(format, resampler));
}

SpeechResampler::SpeechResampler(AudioFormat format, soxr* resampler) : m_format(std::move(format)), m_soxr(resampler) {}

SpeechResampler::~SpeechResampler()
{
    soxr_delete(m_soxr);
}

qsizetype SpeechResampler::capacity(qsizetype frames, int rate)
{
    // Rounded up: 1024 frames at 44100 Hz come to 371.5, so 372, and the room is 388. The spare
    // frames leave space for samples held back from earlier buffers.
    const double exact = std::ceil(double(frames) * targetRate / double(rate));
    return exact > 0 ? qsizetype(exact) + 16 : 0;
}

std::optional<QList<qint16>> SpeechResampler::convert(std::span<const float> interleaved)
{
    // Counts whole frames; samples of an incomplete last frame are ignored.
    const qsizetype frames = qsizetype(interleaved.size()) / m_format.channels;
    const qsizetype room = capacity(frames, m_format.sampleRate);
    if (room <= 0)
        return std::nullopt;
    // The first channel is the voice; other channels of a microphone repeat it or carry noise.
    const float* mono = interleaved.data();
    if (m_format.channels > 1) {
        // The buffer is a member so that its memory is reused from one call to the next.
        m_mono.resize(size_t(frames));
        for (qsizetype frame = 0; frame < frames; ++frame)
            m_mono[size_t(frame)] = interleaved[size_t(frame * m_format.channels)];
        mono = m_mono.data();
    }
    QList<qint16> out(room);
    size_t consumed = 0, produced = 0;
    // soxr returns an error text on failure and null on success. Its counts are per channel, which
    // for mono means samples.
    if (soxr_process(m_soxr, mono, size_t(frames), &consumed, out.data(), size_t(room), &produced))
        return std::nullopt;
    // The room was only an upper bound; the filter's delay can make a buffer yield fewer samples,
    // even none.
    out.resize(qsizetype(produced));
    return out;
}

// ---- The WAV capture

SpeechWAV::Failure::Failure(Kind kind)
    : NBError(kind == Kind::Silent ? QStringLiteral("未检测到语音，请靠近麦克风后重试。") : QStringLiteral("录音转换失败，请重试。")),
      m_kind(kind)
{
}

std::unique_ptr<SpeechWAV> SpeechWAV::make(const AudioFormat& format)
{
    std::unique_ptr<SpeechResampler> resampler = SpeechResampler::make(format);
    if (!resampler)
        return nullptr;
    return std::unique_ptr<SpeechWAV>(new SpeechWAV(std::move(resampler)));
}

void SpeechWAV::append(std::span<const float> interleaved)
{
    QMutexLocker locker(&m_lock);
    // Once the recording is full or has failed, later buffers are dropped without being converted.
    if (m_samples.size() >= limit || m_failed)
        return;
    const std::optional<QList<qint16>> converted = m_resampler->convert(interleaved);
    if (!converted) {
        // The failure is final: data() refuses the whole recording rather than return one with a
        // gap in it.
        m_failed = true;
        return;
    }
    // The limit counts bytes and a sample takes two: 60 s × 16000 × 2 = 1,920,000. With 100 bytes
    // left, at most 50 samples of this buffer are kept.
    const qsizetype kept = std::min(converted->size(), (limit - m_samples.size()) / 2);
    const qsizetype at = m_samples.size();
    m_samples.resize(at + kept * 2);
    for (qsizetype i = 0; i < kept; ++i) {
        const qint16 sample = converted->at(i);
        // One kept sample beyond ±32, about a thousandth of full scale, marks the whole recording
        // as audible.
        if (!m_audible && (sample > 32 || sample < -32))
            m_audible = true;
        // WAV stores its samples in little-endian order, whatever the byte order of the machine.
        qToLittleEndian(sample, m_samples.data() + at + i * 2);
    }
}

QByteArray SpeechWAV::header(quint32 n)
{
    // The bytes start out uninitialized, so the writes below must cover all 44 of them.
    QByteArray header(44, Qt::Uninitialized);
    char* out = header.data();
    const auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, out + at); };
    const auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, out + at); };
    memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 − 8 = 36 plus the samples. One second of
    // audio has n = 32000 and stores 32036 here.
    put32(4, n + 36);
    memcpy(out + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 16000);
    // Bytes per second: 16000 samples of 2 bytes. This field, the block size of 2 and the 16 bits
    // below must change together with the sample format.
    put32(28, 32000);
    put16(32, 2);
    put16(34, 16);
    memcpy(out + 36, "data", 4);
    put32(40, n);
    return header;
}

QByteArray SpeechWAV::data() const
{
    QMutexLocker locker(&m_lock);
    // Checked before audibility, so a recording that failed before any sound was kept is reported
    // as a conversion failure, not as silence.
    if (m_failed)
        throw Failure(Failure::Kind::Conversion);
    if (!m_audible)
        throw Failure(Failure::Kind::Silent);
    // The limit kept by append() makes the size fit into 32 bits.
    return header(quint32(m_samples.size())) + m_samples;
}

// ---- The cloud service

QString DashboardSpeech::hint(Access access)
{
    switch (access) {
    case Access::Available: return QStringLiteral("录音结束后上传至百炼，按量计费。");
    case Access::Denied: return QStringLiteral("当前账号无权使用百炼，请使用本地识别。");
    case Access::Unconfigured: return QStringLiteral("管理员尚未配置百炼，请使用本地识别。");
    case Access::SignIn: return QStringLiteral("使用百炼需要登录 Dashboard。本地识别仍可用。");
    case Access::Unavailable: break;
    }
    return QStringLiteral("暂时无法连接语音服务，请稍后重试。");
}

QCoro::Task<QByteArray> DashboardSpeech::request(std::optional<QByteArray> body, SpeechLanguage language,
                                                 std::shared_ptr<NBCore::Cancellation> cancellation) const
{
    const NBCore::AccountSession& account = m_login.account;
    QMap<QString, QString> query;
    if (body)
        query.insert(QStringLiteral("language"), rawValue(language));
    const QByteArray url = account.controller().urlText(
        {QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("nembra"), QStringLiteral("speech"), QString()}, query);
    // The access token is sent only when the login has no cookie; the two never go out together.
    std::optional<QString> token;
    if (!m_login.cookie)
        token = account.accessToken();
    const bool upload = body.has_value();
    // Both calls replace the session's idle limit: the upload gets 65 s, while the probe gives up
    // after 5 s.
    const NBCore::HTTPReply reply = co_await Dashboard::fetch(url, token, m_login.cookie, upload ? "POST" : "GET",
                                                              std::move(body), "audio/wav", m_transport, nullptr,
                                                              upload ? 65'000ms : 5'000ms, NBCore::ReplyLimit::small,
                                                              std::move(cancellation));
    co_return reply.body;
}

QCoro::Task<DashboardSpeech::Access> DashboardSpeech::access(std::shared_ptr<NBCore::Cancellation> token) const
{
    // An unknown level reads as unavailable, and a level other than 1 or 2 as denied; neither
    // sends a request.
    if (!m_level)
        co_return Access::Unavailable;
    if (*m_level != 1 && *m_level != 2)
        co_return Access::Denied;
    std::optional<int> status;
    QByteArray body;
    try {
        body = co_await request(std::nullopt, SpeechLanguage::Zh, std::move(token));
    } catch (const NBCore::APIError& error) {
        // Zero stands for a failure without an HTTP status, and ends as Unavailable below.
        status = error.kind() == NBCore::APIError::Kind::Http ? error.status() : 0;
    } catch (const std::exception&) {
        status = 0;
    }
    if (status)
        co_return *status == 401 ? Access::SignIn : *status == 403 ? Access::Denied : Access::Unavailable;
    try {
        const NBCore::JSONObject config = NBCore::Decoding::parse<NBCore::JSONObject>(body);
        // A missing or mistyped field throws and reads as Unavailable; only an explicit false
        // means Unconfigured.
        co_return NBCore::Decoding::required<bool>(config, u"dashscopeAvailable") ? Access::Available : Access::Unconfigured;
    } catch (const std::exception&) {
        co_return Access::Unavailable;
    }
}

QCoro::Task<QString> DashboardSpeech::transcribe(QByteArray wav, SpeechLanguage language,
                                                 std::shared_ptr<NBCore::Cancellation> token) const
{
    if (token && token->cancelled())
        throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
    // The token is copied here, not moved, because it is checked again after the reply.
    const QByteArray body = co_await request(std::move(wav), language, token);
    // A cancellation that comes too late to abort the request still discards its text.
    if (token && token->cancelled())
        throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
    const NBCore::JSONObject answer = NBCore::Decoding::parse<NBCore::JSONObject>(body);
    co_return NBCore::Decoding::required<QString>(answer, u"text").trimmed();
}

QString DashboardSpeech::failure(std::exception_ptr error)
{
    try {
        // Rethrowing is how the stored exception gets its type back; `error` must therefore hold
        // one.
        std::rethrow_exception(error);
    } catch (const NBCore::APIError& failed) {
        if (failed.kind() == NBCore::APIError::Kind::Http) {
            switch (failed.status()) {
            case 403: return hint(Access::Denied);
            case 422: return QStringLiteral("未识别到语音，请重试。");
            case 429: return QStringLiteral("百炼请求过多，请稍后再试。");
            case 504: return QStringLiteral("百炼转写超时，请重试。");
            case 401: return hint(Access::SignIn);
            case 503: return hint(Access::Unavailable);
            // Other statuses, and the API errors that are not HTTP ones, fall through to the
            // general sentence at the end.
            default: break;
            }
        }
    } catch (const NBCore::NetworkError& failed) {
        // A timeout on this side reads the same as the server's 504; other network errors, a
        // cancellation included, get the general sentence.
        if (failed.kind() == NBCore::NetworkError::Kind::TimedOut)
            return QStringLiteral("百炼转写超时，请重试。");
    } catch (const SpeechWAV::Failure& failed) {
        return failed.errorDescription();
    } catch (...) {
    }
    return QStringLiteral("百炼转写失败，请重试或切换到本地识别。");
}

} // namespace Nembra
