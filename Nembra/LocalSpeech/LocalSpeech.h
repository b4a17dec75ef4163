#pragma once

#include "Nembra/Dashboard/DashboardSpeech.h"

#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace Nembra {

// A recogniser that runs on this computer, fed on a worker thread with 16 kHz mono Int16 audio.
class LocalSpeechEngine {
public:
    // A volatile hypothesis while speech goes on, or the final text of a stretch of speech.
    struct Result {
        QString text;
        bool final = false;
    };
    virtual ~LocalSpeechEngine() = default;
    virtual QList<Result> process(std::span<const qint16> samples) = 0;
    // The end of the input: what is left to say.
    virtual QList<Result> finish() = 0;
};

// The on-device transcriber of one dictation. Buffers come from the capture thread, are converted there
// and wait in a queue of at most 128 for the worker thread, which feeds the engine. The texts come back
// on the main thread: the finals so far followed by the newest volatile text while speech goes on, and
// the finals alone at the end.
class LocalSpeech : public QObject {
    Q_OBJECT
public:
    enum class Failure { Conversion, Backlog };
    static constexpr qsizetype queueLimit = 128;

    // The transcriber for the language, or none when this computer cannot recognise it: English only,
    // and only with its model installed.
    static std::unique_ptr<LocalSpeech> make(const AudioFormat& format, SpeechLanguage language);
    // Whether `make` can serve the language on this computer at all.
    static bool serves(SpeechLanguage language);

    LocalSpeech(std::unique_ptr<SpeechResampler> resampler, std::unique_ptr<LocalSpeechEngine> engine);
    ~LocalSpeech() override;

    // Starts the worker; once.
    void start();
    // Capture thread. A buffer that fails to convert, or finds the queue full, ends the input with a failure.
    void append(std::span<const float> interleaved);
    // Ends the input normally; any thread, any number of times.
    void finish();

signals:
    void progressed(const QString& text);
    void finished(const QString& text);
    void failed(Nembra::LocalSpeech::Failure failure);

private:
    enum class Feed { Open, Ended, Failed };
    void end(Feed how, Failure failure = Failure::Conversion);
    void run();

    std::unique_ptr<SpeechResampler> m_resampler;
    std::unique_ptr<LocalSpeechEngine> m_engine;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QList<qint16>> m_queue;
    Feed m_feed = Feed::Open;
    Failure m_failure = Failure::Conversion;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace Nembra
