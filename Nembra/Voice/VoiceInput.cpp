/*
 * Takes a dictation from the microphone to text, through a cloud service or a local recogniser.
 * start() prepares the path and record() opens the microphone; stop() closes it, and then upload()
 * or the recogniser's signals bring the text to receive(). The session holds the stage, and its id
 * lets late timers and replies notice that they belong to an earlier recording. Audio is appended
 * on the capture thread, while levels return through the application's event loop.
 */
#include "Nembra/Voice/VoiceInput.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace Nembra {

namespace {

// The cloud path's answer: the WAV of the recording and what the service makes of it.
QCoro::Task<QString> transcribeRecording(std::shared_ptr<SpeechWAV> wav, DashboardSpeech service, SpeechLanguage language,
                                         std::shared_ptr<NBCore::Cancellation> token)
{
    // Called after stop() has closed the microphone, so nothing is appended any more. The
    // parameters are values, which keeps the recording and the service alive while the request is
    // suspended.
    QByteArray file = wav->data();
    co_return co_await service.transcribe(std::move(file), language, std::move(token));
}

} // namespace

VoiceInput::VoiceInput(std::shared_ptr<AudioInput> input, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_input(std::move(input)), m_clock(std::move(clock)), m_localSpeech(&LocalSpeech::make), m_localLanguages(&LocalSpeech::serves),
      m_levels(levelCount, 0.0)
{
    // A capture that breaks off while recording ends like a stop: what was heard is still transcribed.
    connect(m_input.get(), &AudioInput::interrupted, this, [this] { stop(false); });
}

VoiceInput::~VoiceInput()
{
    // The owner may be half gone already: release the microphone without telling anyone.
    disconnect(m_input.get(), nullptr, this, nullptr);
    blockSignals(true);
    cancel();
}

QString VoiceInput::phaseName() const
{
    switch (m_session.stage()) {
    case VoiceSession::Stage::Authorizing: return QStringLiteral("authorizing");
    case VoiceSession::Stage::Recording: return QStringLiteral("recording");
    case VoiceSession::Stage::Transcribing: return QStringLiteral("transcribing");
    case VoiceSession::Stage::Ready: return QStringLiteral("ready");
    case VoiceSession::Stage::Failed: return QStringLiteral("failed");
    case VoiceSession::Stage::Idle: break;
    }
    return QStringLiteral("idle");
}

void VoiceInput::changed()
{
    // The tick has no use outside a recording. The elapsed time is announced as well, since it
    // becomes empty when the recording ends.
    if (m_session.stage() != VoiceSession::Stage::Recording)
        m_tick.reset();
    emit sessionChanged();
    emit elapsedChanged();
}

QString VoiceInput::elapsed() const
{
    if (m_session.stage() != VoiceSession::Stage::Recording)
        return {};
    // A clock set back gives 0, not a negative time. 65 seconds read as "1:05".
    const qint64 seconds = std::max<qint64>(0, m_session.phase().start.secsTo(m_clock->now()));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The elapsed time moves on once a second, counted from the start so that it never drifts.
void VoiceInput::tick(const QUuid& id, int second)
{
    const QPointer<VoiceInput> self(this);
    m_tick = m_clock->singleShot(m_session.phase().start.addSecs(second), [self, id, second] {
        // Without the id check, a tick left from one recording could carry on in the next.
        if (!self || self->m_session.id() != id || self->m_session.stage() != VoiceSession::Stage::Recording)
            return;
        emit self->elapsedChanged();
        self->tick(id, second + 1);
    });
}

QVariantList VoiceInput::levelList() const
{
    QVariantList list;
    for (const double value : m_levels)
        list.append(value);
    return list;
}

float VoiceInput::level(std::span<const float> interleaved, int channels)
{
    if (channels <= 0)
        return 0;
    const size_t frames = interleaved.size() / size_t(channels);
    float peak = 0;
    // Samples the first channel of every eighth frame. The square root lifts quiet speech: a peak
    // of 0.04 gives 0.4, and from 0.25 upwards the level is 1.
    for (size_t frame = 0; frame < frames; frame += 8)
        peak = std::max(peak, std::fabs(interleaved[frame * size_t(channels)]));
    return std::min(1.0f, 2.0f * std::sqrt(peak));
}

QCoro::Task<> VoiceInput::start(std::optional<DashboardSpeech> cloud, SpeechLanguage language)
{
    if (m_session.holdsSend())
        co_return;
    const QUuid id = m_session.begin(cloud.has_value());
    changed();
    if (cloud) {
        QPointer<VoiceInput> self(this);
        // A cancel while the probe runs aborts it.
        m_transcription = std::make_shared<NBCore::Cancellation>();
        const DashboardSpeech::Access access = co_await cloud->access(m_transcription);
        // While the probe ran, the object may have been destroyed or another session begun, so no
        // member is touched before this check.
        if (!self || m_session.id() != id)
            co_return;
        m_transcription.reset();
        if (access != DashboardSpeech::Access::Available)
            co_return fail(id, DashboardSpeech::hint(access));
    }
    // Asked for after the probe, so that a microphone changed in the meantime counts.
    const AudioFormat format = m_input->format();
    if (!format.usable())
        co_return fail(id, QString::fromUtf8(noMicrophone));
    if (cloud) {
        std::shared_ptr<SpeechWAV> wav = SpeechWAV::make(format);
        if (!wav)
            co_return fail(id, QString::fromUtf8(unconvertible));
        // The WAV needs no finishing step, but an empty function is still passed: endAudio() takes
        // a set m_finishInput as the sign that the microphone is in use.
        if (!record(id, format, [wav](std::span<const float> frames) { wav->append(frames); }, [] {}))
            co_return;
        // stop() chooses the cloud path by whether this is set.
        m_upload = [wav, service = *cloud, language](std::shared_ptr<NBCore::Cancellation> token) {
            return transcribeRecording(wav, service, language, std::move(token));
        };
        co_return;
    }
    std::unique_ptr<LocalSpeech> local = m_localSpeech(format, language);
    if (!local)
        co_return fail(id, QString::fromUtf8(noLocalRecogniser));
    LocalSpeech* engine = local.get();
    connect(engine, &LocalSpeech::progressed, this, [this, id](const QString& text) {
        m_session.result(id, text, false, false);
        changed();
    });
    connect(engine, &LocalSpeech::finished, this, [this, id](const QString& text) { receive(id, text, true, false); });
    connect(engine, &LocalSpeech::failed, this, [this, id] { receive(id, std::nullopt, false, true); });
    // The tap and the finishing call hold only a plain pointer to the engine, so endAudio() has to
    // run before dropLocal() wherever both are used.
    m_local = std::move(local);
    if (!record(id, format, [engine](std::span<const float> frames) { engine->append(frames); }, [engine] { engine->finish(); })) {
        dropLocal();
        co_return;
    }
    engine->start();
}

bool VoiceInput::record(const QUuid& id, const AudioFormat& format, AudioInput::Tap append, std::function<void()> finish)
{
    // The WAV or recogniser was made for this format; samples from a microphone with another rate
    // or channel count would not fit it.
    if (!(m_input->format() == format)) {
        fail(id, QString::fromUtf8(microphoneSwitched));
        return false;
    }
    // Set before the microphone starts, so that a failed start is cleaned up by the same
    // endAudio().
    m_finishInput = std::move(finish);
    m_levels = QList<double>(levelCount, 0.0);
    emit levelsChanged();
    const QPointer<VoiceInput> self(this);
    const int channels = format.channels;
    AudioInput::Tap tap = [append = std::move(append), self, id, channels](std::span<const float> frames) {
        append(frames);
        if (frames.size() < size_t(channels))
            return;
        const float value = level(frames, channels);
        // Posted to the application object because this runs on the capture thread: self is
        // examined only on the application's thread, and an event for a destroyed recorder does
        // nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, id, value] {
                if (self)
                    self->pushLevel(id, value);
            },
            Qt::QueuedConnection);
    };
    if (const std::optional<QString> problem = m_input->start(format, std::move(tap))) {
        endAudio();
        fail(id, *problem);
        return false;
    }
    const QDateTime now = m_clock->now();
    m_session.record(id, now);
    // Reaching the limit ends the recording like a stop without sending, so what was said is still
    // transcribed.
    m_timeout = m_clock->singleShot(now.addSecs(recordingLimit.count()), [self, id] {
        if (self && self->m_session.id() == id)
            self->stop(false);
    });
    tick(id, 1);
    changed();
    return true;
}

void VoiceInput::pushLevel(const QUuid& id, float level)
{
    // Levels queued before a stop can arrive after it and are dropped here.
    if (m_session.id() != id || m_session.stage() != VoiceSession::Stage::Recording)
        return;
    m_levels.removeFirst();
    m_levels.append(double(level));
    emit levelsChanged();
}

void VoiceInput::stop(bool send)
{
    // The user, the time limit and an interruption can all ask for a stop; the first moves the
    // session on and later ones end here.
    if (m_session.stage() != VoiceSession::Stage::Recording)
        return;
    m_session.stop(send);
    m_timeout.reset();
    // Closing the microphone first completes the WAV before it is uploaded, or tells the
    // recogniser that no more audio follows.
    endAudio();
    const QUuid id = m_session.id();
    if (m_upload) {
        m_transcription = std::make_shared<NBCore::Cancellation>();
        // Taking the action out of the member means a recording is uploaded once.
        upload(id, std::exchange(m_upload, nullptr));
    } else {
        const QPointer<VoiceInput> self(this);
        // Takes the place of the recording limit and bounds the wait for the recogniser. If its
        // answer has already come, the stage is no longer Transcribing and the timer does nothing.
        m_timeout = m_clock->singleShot(m_clock->now().addSecs(finalWait.count()), [self, id] {
            if (!self || self->m_session.id() != id || self->m_session.stage() != VoiceSession::Stage::Transcribing)
                return;
            self->cancelRecognition();
            self->fail(id, QString::fromUtf8(timedOut));
        });
    }
    changed();
}

QCoro::Task<> VoiceInput::upload(QUuid id, UploadAction action)
{
    const QPointer<VoiceInput> self(this);
    // The member may be cleared or replaced before the reply comes; this copy still tells whether
    // this very upload was cancelled.
    const std::shared_ptr<NBCore::Cancellation> token = m_transcription;
    try {
        const QString text = co_await action(token);
        if (self && !token->cancelled())
            receive(id, text, true, false);
    } catch (...) {
        if (self && !token->cancelled() && m_session.id() == id) {
            m_transcription.reset();
            fail(id, DashboardSpeech::failure(std::current_exception()));
        }
    }
}

void VoiceInput::receive(const QUuid& id, const std::optional<QString>& text, bool final, bool failed)
{
    if (m_session.id() != id)
        return;
    m_session.result(id, text, final, failed);
    // Partial text changes only the session. A recogniser can also finish or fail while the
    // microphone is still open, hence endAudio() here.
    if (final || failed) {
        endAudio();
        m_timeout.reset();
        m_transcription.reset();
        dropLocal();
    }
    changed();
}

void VoiceInput::fail(const QUuid& id, const QString& message)
{
    if (m_session.id() != id)
        return;
    // The recogniser and the cancellation token are left alone; callers that still hold either
    // release it themselves.
    m_session.fail(id, message);
    endAudio();
    m_timeout.reset();
    changed();
}

void VoiceInput::endAudio()
{
    if (!m_finishInput)
        return;
    // The microphone stops first, so no frames are appended after the finishing call. The member
    // is emptied before that call runs, so a nested endAudio() returns at once.
    m_input->stop();
    std::exchange(m_finishInput, nullptr)();
}

void VoiceInput::cancelRecognition()
{
    if (m_transcription)
        std::exchange(m_transcription, nullptr)->cancel();
    dropLocal();
}

void VoiceInput::dropLocal()
{
    // Its own answer may be what ends it: it goes once that answer has been handled.
    if (m_local)
        m_local.release()->deleteLater();
}

void VoiceInput::cancel()
{
    m_session.cancel();
    // Dropping the action discards the recording without uploading it.
    m_upload = nullptr;
    m_timeout.reset();
    endAudio();
    cancelRecognition();
    changed();
}

void VoiceInput::insert(Draft& draft)
{
    m_session.insert(draft);
    changed();
}

} // namespace Nembra
