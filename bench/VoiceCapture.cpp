// The audio road of a dictation. Budgets: converting 60 s of 48 kHz float audio to 16 kHz Int16 in
// buffers of 2048 frames takes at most 30 ms in all; the capture callback's own work per buffer (the
// conversion and queueing, the level and its posting) at most 0.1 ms; pocketsphinx handles a
// 10-second clip in at most 3 s.
#include "Nembra/LocalSpeech/LocalSpeech.h"
#include "Nembra/Voice/VoiceInput.h"
#include "tests/Support/FakeClock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace Nembra;

namespace {

const AudioFormat microphone{48000, 1, "bench"};

std::vector<float> tone(double seconds)
{
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.4f * float(std::sin(2 * M_PI * 300 * double(i) / 48000));
    return samples;
}

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A microphone that hands the tap to the benchmark.
class BenchInput : public AudioInput {
public:
    Tap tap;
    AudioFormat format() const override { return microphone; }
    std::optional<QString> start(const AudioFormat&, Tap given) override
    {
        tap = std::move(given);
        return std::nullopt;
    }
    void stop() override { tap = nullptr; }
};

void convertSixtySeconds(benchmark::State& state)
{
    const std::vector<float> audio = tone(60);
    for (auto _ : state) {
        std::unique_ptr<SpeechResampler> resampler = SpeechResampler::make(microphone);
        qsizetype produced = 0;
        for (size_t at = 0; at < audio.size(); at += 2048)
            produced += resampler->convert(std::span<const float>(audio).subspan(at, std::min<size_t>(2048, audio.size() - at)))->size();
        benchmark::DoNotOptimize(produced);
    }
    state.counters["budget_ms"] = 30;
}
BENCHMARK(convertSixtySeconds)->Unit(benchmark::kMillisecond);

// The recorder's own tap on the on-device path: the conversion and queueing of one buffer, its level and
// the posting of the level; the engine behind the queue says nothing.
void captureCallback(benchmark::State& state)
{
    application();
    auto input = std::make_shared<BenchInput>();
    VoiceInput voice(input, std::make_shared<NBTest::FakeClock>());
    voice.setLocalSpeech([](const AudioFormat& format, SpeechLanguage) {
        struct Silent : LocalSpeechEngine {
            QList<Result> process(std::span<const qint16>) override { return {}; }
            QList<Result> finish() override { return {}; }
        };
        return std::make_unique<LocalSpeech>(SpeechResampler::make(format), std::make_unique<Silent>());
    });
    QCoro::Task<> started = voice.start(std::nullopt, SpeechLanguage::En);
    if (!input->tap) {
        state.SkipWithError(voice.session().phase().message.toStdString().c_str());
        return;
    }
    const std::vector<float> buffer = tone(2048.0 / 48000);
    qsizetype calls = 0;
    for (auto _ : state) {
        input->tap(buffer);
        if (++calls % 64 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            // A worker that fell behind on a loaded machine ends the dictation: begin another.
            if (!input->tap) {
                voice.cancel();
                started = voice.start(std::nullopt, SpeechLanguage::En);
            }
            state.ResumeTiming();
        }
    }
    voice.cancel();
    QCoreApplication::processEvents();
    state.counters["budget_us"] = 100;
}
BENCHMARK(captureCallback)->Unit(benchmark::kMicrosecond);

void pocketsphinxTenSeconds(benchmark::State& state)
{
    application();
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("clip.wav")), raw = dir.filePath(QStringLiteral("clip.raw"));
    QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav,
                                                   QStringLiteral("the quick brown fox jumps over the lazy dog and then it runs "
                                                                  "back into the forest to find its friends before night")});
    QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-e"),
                                              QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"), raw,
                                              QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("trim"),
                                              QStringLiteral("0"), QStringLiteral("10")});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> clip(size_t(bytes.size()) / sizeof(float));
    memcpy(clip.data(), bytes.constData(), clip.size() * sizeof(float));
    for (auto _ : state) {
        std::unique_ptr<LocalSpeech> speech = LocalSpeech::make(microphone, SpeechLanguage::En);
        bool done = false;
        QObject::connect(speech.get(), &LocalSpeech::finished, [&done] { done = true; });
        QObject::connect(speech.get(), &LocalSpeech::failed, [&done] { done = true; });
        speech->start();
        for (size_t at = 0; at < clip.size(); at += 2048)
            speech->append(std::span<const float>(clip).subspan(at, std::min<size_t>(2048, clip.size() - at)));
        speech->finish();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    state.counters["budget_s"] = 3;
}
BENCHMARK(pocketsphinxTenSeconds)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
