/*
 * Captures the default microphone on a thread of its own and hands the tap equal buffers of float
 * samples. QtAudioInput reaches the audio source only through blocking calls into CaptureWorker,
 * so begin() and end() never overlap read(). Because they block, start() and stop() must not be
 * called on the capture thread, for instance from the tap, where they would deadlock.
 */
#include "QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QPointer>

namespace Nembra {

// Lives on the capture thread: the source, its device and the frames not yet handed on.
class CaptureWorker : public QObject {
public:
    explicit CaptureWorker(QtAudioInput* owner) : m_owner(owner) {}

    std::optional<QString> begin(const QAudioDevice& device, const AudioFormat& format, AudioInput::Tap tap)
    {
        // A repeated start closes the earlier source first and leaves none of its samples behind.
        end();
        QAudioFormat wanted;
        wanted.setSampleRate(format.sampleRate);
        wanted.setChannelCount(format.channels);
        wanted.setSampleFormat(QAudioFormat::Float);
        m_source = new QAudioSource(device, wanted, this);
        // The size is in bytes and holds four tap buffers: 2048 frames of mono float take 8192
        // bytes, so 32768 are asked for.
        m_source->setBufferSize(int(AudioInput::bufferFrames * format.channels * qsizetype(sizeof(float)) * 4));
        m_channels = format.channels;
        m_tap = std::move(tap);
        m_device = m_source->start();
        if (!m_device || m_source->error() != QAudio::NoError) {
            // Qt gives only an error code: one sentence of our own for all of them.
            end();
            return QString::fromUtf8(QtAudioInput::cannotOpen);
        }
        connect(m_device, &QIODevice::readyRead, this, &CaptureWorker::read);
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError && m_tap) {
                // Clearing the tap makes read() deliver nothing more and lets a break be reported
                // once. The signal is queued so that it is emitted on the owner's thread.
                m_tap = nullptr;
                QMetaObject::invokeMethod(m_owner, [owner = m_owner] { emit owner->interrupted(); }, Qt::QueuedConnection);
            }
        });
        return std::nullopt;
    }

    void end()
    {
        m_tap = nullptr;
        if (m_source) {
            // Disconnected before stop(), so that a deliberate end is not taken for an
            // interruption.
            m_source->disconnect(this);
            m_source->stop();
            delete m_source;
        }
        m_source = nullptr;
        m_device = nullptr;
        m_pending.clear();
        m_bytes.clear();
    }

private:
    void read()
    {
        if (!m_device || !m_tap)
            return;
        // A read may end inside a sample: its first bytes wait for the rest.
        m_bytes += m_device->readAll();
        // Ten bytes make two floats; the other two bytes stay in m_bytes.
        const qsizetype whole = m_bytes.size() / qsizetype(sizeof(float));
        if (whole == 0)
            return;
        const size_t at = m_pending.size();
        m_pending.resize(at + size_t(whole));
        memcpy(m_pending.data() + at, m_bytes.constData(), size_t(whole) * sizeof(float));
        m_bytes.remove(0, whole * qsizetype(sizeof(float)));
        // For stereo a buffer is 4096 floats: with 5000 pending, one goes out and 904 wait for the
        // next read. end() discards such a remainder.
        const size_t chunk = size_t(AudioInput::bufferFrames) * size_t(m_channels);
        size_t used = 0;
        while (m_pending.size() - used >= chunk && m_tap) {
            m_tap(std::span<const float>(m_pending).subspan(used, chunk));
            used += chunk;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(used));
    }

    QtAudioInput* m_owner;
    QAudioSource* m_source = nullptr;
    QIODevice* m_device = nullptr;
    int m_channels = 1;
    AudioInput::Tap m_tap;
    QByteArray m_bytes;
    std::vector<float> m_pending;
};

QtAudioInput::QtAudioInput(QObject* parent) : AudioInput(parent), m_worker(new CaptureWorker(this))
{
    m_thread.setObjectName(QStringLiteral("Microphone"));
    m_worker->moveToThread(&m_thread);
    // The worker has no parent, as moveToThread() requires, so its deletion is tied to the end of
    // its thread.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

QtAudioInput::~QtAudioInput()
{
    // stop() needs the thread's event loop, so it comes before quit(). wait() keeps the QThread
    // from being destroyed while it still runs.
    stop();
    m_thread.quit();
    m_thread.wait();
}

AudioFormat QtAudioInput::format() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return {};
    const QAudioFormat preferred = device.preferredFormat();
    return {preferred.sampleRate(), preferred.channelCount(), device.id()};
}

std::optional<QString> QtAudioInput::start(const AudioFormat& format, Tap tap)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // The format describes one device. If the default input has changed since format() was called,
    // the start is refused.
    if (device.isNull() || device.id() != format.device)
        return QString::fromUtf8(cannotOpen);
    std::optional<QString> problem;
    // The call returns only after begin() has run, so the lambda can refer to this function's
    // locals.
    QMetaObject::invokeMethod(
        m_worker, [&] { problem = m_worker->begin(device, format, std::move(tap)); }, Qt::BlockingQueuedConnection);
    return problem;
}

void QtAudioInput::stop()
{
    // Waits for the capture thread, so that no tap call runs after this returns.
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->end(); }, Qt::BlockingQueuedConnection);
}

} // namespace Nembra
