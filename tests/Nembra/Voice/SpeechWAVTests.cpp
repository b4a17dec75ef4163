/*
 * Feeds synthetic microphone audio to SpeechWAV and checks the recording it yields: 16 kHz, 16-bit
 * mono samples behind a 44-byte header. Audio goes in through append in small buffers, and
 * problems met on the way surface when data() is called. The last test also checks the resampler's
 * output room and the formats that make refuses.
 */
#include "Nembra/Dashboard/DashboardSpeech.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace Nembra;

namespace {

const AudioFormat microphone{48000, 1, "mic"};

// A 440 Hz tone at `amplitude`, `seconds` long, at 48 kHz.
std::vector<float> tone(double seconds, float amplitude)
{
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    return samples;
}

// Cuts the audio into pieces of 2048 with a shorter last one: one second is 23 full pieces and one
// of 896. It counts samples, not frames, so it fits the mono format here.
void feed(SpeechWAV& wav, const std::vector<float>& samples)
{
    for (size_t at = 0; at < samples.size(); at += 2048)
        wav.append(std::span<const float>(samples).subspan(at, std::min<size_t>(2048, samples.size() - at)));
}

// Empty means that data() returned a file. Exceptions of other types pass through and fail the
// test.
std::optional<SpeechWAV::Failure::Kind> failureOf(const SpeechWAV& wav)
{
    try {
        wav.data();
    } catch (const SpeechWAV::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(SpeechWAV, HeaderBytes)
{
    // The argument counts bytes of audio, not samples: 32000 is one second at 16,000 two-byte
    // samples.
    EXPECT_EQ(SpeechWAV::header(32000).toHex(' '),
              QByteArray("52 49 46 46 24 7d 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 80 3e 00 00 00 7d 00 00 "
                         "02 00 10 00 64 61 74 61 00 7d 00 00"));
}

TEST(SpeechWAV, KeepsAtMostSixtySeconds)
{
    const std::unique_ptr<SpeechWAV> wav = SpeechWAV::make(microphone);
    ASSERT_TRUE(wav);
    feed(*wav, tone(70, 0.5f));
    const QByteArray file = wav->data();
    // 60 s × 16,000 samples × 2 bytes is 1,920,000, plus 44 for the header; the other 10 seconds
    // are dropped. The RIFF size leaves out its own first 8 bytes, hence 1,920,036.
    EXPECT_EQ(file.size(), 1'920'044);
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 4), 1'920'036u);
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 40), 1'920'000u);
    // Reading does not consume the recording.
    EXPECT_EQ(wav->data(), file);
}

TEST(SpeechWAV, Failures)
{
    struct Row {
        const char* name;
        std::function<void(SpeechWAV&)> recording;
        std::optional<SpeechWAV::Failure::Kind> failure;
    };
    using Kind = SpeechWAV::Failure::Kind;
    // Samples within ±32 are silence (the resampler's ripple stays below 32 for a tone of 28).
    const float quiet = 28.0f / 32768, audible = 40.0f / 32768;
    const std::vector<Row> table{
        {"no buffers", [](SpeechWAV&) {}, Kind::Silent},
        {"within ±32", [&](SpeechWAV& wav) { feed(wav, tone(1, quiet)); }, Kind::Silent},
        {"just above", [&](SpeechWAV& wav) { feed(wav, tone(1, audible)); }, std::nullopt},
        {"an empty buffer, then good audio", [&](SpeechWAV& wav) {
             wav.append({});
             feed(wav, tone(1, 0.5f));
         }, Kind::Conversion},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<SpeechWAV> wav = SpeechWAV::make(microphone);
        ASSERT_TRUE(wav);
        row.recording(*wav);
        EXPECT_EQ(failureOf(*wav), row.failure);
    }
}

TEST(SpeechWAV, ConversionRoomAndUnusableFormats)
{
    // 4800 frames at 48 kHz become 1600 at 16 kHz, and the result has room for 16 more. No input
    // needs no room.
    EXPECT_EQ(SpeechResampler::capacity(4800, 48000), 1616);
    EXPECT_EQ(SpeechResampler::capacity(0, 48000), 0);
    EXPECT_FALSE(SpeechWAV::make({48000, 0, "none"}));
    EXPECT_FALSE(SpeechWAV::make({0, 1, "none"}));
    // Stereo keeps its first channel: one second stays one second, less the resampler's delay, which
    // is never flushed.
    const std::unique_ptr<SpeechWAV> stereo = SpeechWAV::make({44100, 2, "usb"});
    ASSERT_TRUE(stereo);
    std::vector<float> frames(size_t(44100) * 2);
    for (size_t i = 0; i < frames.size(); i += 2)
        frames[i] = 0.5f * float(std::sin(2 * M_PI * 300 * double(i / 2) / 44100));
    // 4096 samples are 2048 stereo frames, so each piece starts on the first channel.
    for (size_t at = 0; at < frames.size(); at += 4096)
        stereo->append(std::span<const float>(frames).subspan(at, std::min<size_t>(4096, frames.size() - at)));
    const qsizetype samples = (stereo->data().size() - 44) / 2;
    EXPECT_NEAR(double(samples), 16000.0, 1000.0);
}
