/*
 * Turns captured audio into text on a worker thread. append converts each buffer on the caller's
 * thread and queues it; run takes the buffers out in order, feeds the engine and emits the texts.
 * The mutex guards the queue, the feed state, the failure and the stopping flag. The feed leaves
 * Open once, so the first ending wins and later ones are ignored.
 */
#include "Nembra/LocalSpeech/LocalSpeech.h"

#include "Nembra/LocalSpeech/PocketSphinx.h"

namespace Nembra {

std::unique_ptr<LocalSpeech> LocalSpeech::make(const AudioFormat& format, SpeechLanguage language)
{
    if (!serves(language))
        return nullptr;
    std::unique_ptr<SpeechResampler> resampler = SpeechResampler::make(format);
    if (!resampler)
        return nullptr;
    std::unique_ptr<LocalSpeechEngine> engine = PocketSphinx::make(PocketSphinx::Model::installedEnglish());
    if (!engine)
        return nullptr;
    return std::make_unique<LocalSpeech>(std::move(resampler), std::move(engine));
}

bool LocalSpeech::serves(SpeechLanguage language)
{
    // No Mandarin model can be installed here; `Auto` means Chinese on the device.
    return language == SpeechLanguage::En;
}

LocalSpeech::LocalSpeech(std::unique_ptr<SpeechResampler> resampler, std::unique_ptr<LocalSpeechEngine> engine)
    : m_resampler(std::move(resampler)), m_engine(std::move(engine))
{
}

LocalSpeech::~LocalSpeech()
{
    {
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep. It then returns without a closing signal, leaving queued buffers unread.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void LocalSpeech::start()
{
    if (!m_worker.joinable())
        m_worker = std::thread([this] { run(); });
}

void LocalSpeech::append(std::span<const float> interleaved)
{
    // The resampler has one caller, the capture thread.
    std::optional<QList<qint16>> converted = m_resampler->convert(interleaved);
    if (!converted)
        return end(Feed::Failed, Failure::Conversion);
    if (converted->isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_feed != Feed::Open)
            return;
        // The 129th waiting buffer is one too many. end is called only after this block, because
        // it locks the same non-recursive mutex.
        if (qsizetype(m_queue.size()) < queueLimit) {
            m_queue.push_back(std::move(*converted));
            m_wake.notify_all();
            return;
        }
    }
    // The capture never waits for the recogniser: a full queue fails the dictation.
    end(Feed::Failed, Failure::Backlog);
}

void LocalSpeech::finish()
{
    end(Feed::Ended);
}

void LocalSpeech::end(Feed how, Failure failure)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_feed != Feed::Open)
            return;
        m_feed = how;
        m_failure = failure;
        // A failure discards the waiting audio; a normal end leaves it for the worker to drain.
        if (how == Feed::Failed)
            m_queue.clear();
    }
    m_wake.notify_all();
}

void LocalSpeech::run()
{
    QString finals;
    bool heard = false;
    const auto take = [&](const QList<LocalSpeechEngine::Result>& results) {
        for (const LocalSpeechEngine::Result& result : results) {
            // A final text is added without a signal of its own: after the final "one ", a
            // volatile "two" is emitted as "one two".
            if (result.final)
                finals += result.text;
            else
                emit progressed(finals + result.text);
        }
    };
    for (;;) {
        QList<qint16> buffer;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty() || m_feed != Feed::Open; });
            if (m_stopping)
                return;
            if (m_feed == Feed::Failed) {
                const Failure failure = m_failure;
                // Unlocked before emitting, since a directly connected slot may call finish, which
                // takes the mutex.
                lock.unlock();
                emit failed(failure);
                return;
            }
            // The wait returned with nothing queued, so the feed has ended and all its buffers
            // were processed. The engine is asked for its remaining text only if it was given
            // audio.
            if (m_queue.empty()) {
                lock.unlock();
                if (heard)
                    take(m_engine->finish());
                emit finished(finals);
                return;
            }
            buffer = std::move(m_queue.front());
            m_queue.pop_front();
        }
        heard = true;
        // Runs without the lock, so append can queue more audio during recognition.
        take(m_engine->process(buffer));
    }
}

} // namespace Nembra
