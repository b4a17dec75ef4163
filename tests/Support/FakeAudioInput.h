/*
 * Lets a test decide what is heard and when. A successful start() keeps the tap and the format,
 * play() pushes samples through that tap on the caller's thread, and stop() drops it; a mutex
 * guards both fields. Before a start() succeeds, play() delivers nothing and returns false.
 * spoken() makes real speech samples that can be fed to play().
 */
#pragma once

// A microphone for tests: a format it claims, and audio the test plays through the recorder's tap.
#include "Nembra/Voice/AudioInput.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace NBTest {

class FakeAudioInput : public Nembra::AudioInput {
public:
    Nembra::AudioFormat current{48000, 1, "fake"};
    std::optional<QString> refuse;
    int starts = 0;
    int stops = 0;

    Nembra::AudioFormat format() const override { return current; }
    std::optional<QString> start(const Nembra::AudioFormat& format, Tap tap) override
    {
        // Refused attempts count too; a refusal leaves the stored tap and format as they were.
        ++starts;
        if (refuse)
            return refuse;
        std::lock_guard lock(m_mutex);
        m_tap = std::move(tap);
        m_format = format;
        return std::nullopt;
    }
    void stop() override
    {
        ++stops;
        std::lock_guard lock(m_mutex);
        m_tap = nullptr;
    }
    bool running() const
    {
        std::lock_guard lock(m_mutex);
        return bool(m_tap);
    }
    // Feeds interleaved frames in buffers of 2048 frames on the calling thread (nothing: one empty
    // buffer); false once the capture has stopped.
    bool play(const std::vector<float>& samples)
    {
        // Held while the tap runs, so a stop() on another thread waits for the whole call. The tap
        // itself must not call start(), stop() or running(), since the mutex is not recursive.
        std::lock_guard lock(m_mutex);
        // At least one channel keeps the step above zero, so the loop advances. In mono, 5000
        // samples arrive as 2048, 2048 and 904.
        const size_t step = size_t(bufferFrames) * size_t(std::max(1, m_format.channels));
        if (samples.empty() && m_tap)
            m_tap({});
        for (size_t at = 0; at < samples.size(); at += step) {
            if (!m_tap)
                return false;
            m_tap(std::span<const float>(samples).subspan(at, std::min(step, samples.size() - at)));
        }
        return bool(m_tap);
    }
    // Only emits the signal: the tap stays in place until stop() is called.
    void breakOff() { emit interrupted(); }

private:
    mutable std::mutex m_mutex;
    Tap m_tap;
    Nembra::AudioFormat m_format;
};

// A spoken English phrase, made with espeak-ng and sox at test time, as mono float samples at `rate`.
inline std::vector<float> spoken(const QString& phrase, int rate = 48000, double padSeconds = 0.3)
{
    QTemporaryDir dir;
    const QString voice = dir.filePath(QStringLiteral("voice.wav")), raw = dir.filePath(QStringLiteral("voice.raw"));
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), voice, phrase})
        || !run(QStringLiteral("sox"), {voice, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-e"), QStringLiteral("floating-point"),
                                        QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-c"), QStringLiteral("1"), raw,
                                        QStringLiteral("pad"), QString::number(padSeconds), QString::number(padSeconds)})) {
        ADD_FAILURE() << "espeak-ng or sox failed";
        return {};
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no audio";
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The raw file has no header, only 32-bit floats, so its size gives the sample count. The
    // default padding at 48000 Hz adds 14400 samples at each end.
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace NBTest
