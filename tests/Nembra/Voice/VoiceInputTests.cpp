/*
 * Drives VoiceInput through whole dictations against a fake microphone, a fake clock and either a
 * scripted local engine or a fixture speech service. A dictation goes from start, through
 * Authorizing for the cloud, to Recording, then Transcribing after a stop, and ends Ready or
 * Failed; a cancel leads back to Idle. Time limits move only when a test advances the fake clock,
 * while answers from engines and the server arrive asynchronously and are awaited with waitUntil.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/Voice/VoiceInput.h"
#include "tests/Support/FakeAudioInput.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/ScriptedSpeech.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace Nembra;
using namespace std::chrono_literals;
using NBFixture::Reply;
using Stage = VoiceSession::Stage;
using Result = LocalSpeechEngine::Result;

namespace {

// One path serves two purposes: a GET asks whether the service is available and a POST uploads the
// recording. Tests therefore tell them apart by method.
const QByteArray speechPath = "/dashboard/api/nembra/speech/";

using NBTest::waitUntil;

std::vector<float> tone(double seconds, float amplitude = 0.5f)
{
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    return samples;
}

// One dictation with its fakes. The input and clock are shared with the VoiceInput, and they are
// declared before it because its initializer uses them. Tests keep their own handles so they can
// play audio and advance time from outside.
struct Rig {
    std::shared_ptr<NBTest::FakeAudioInput> input = std::make_shared<NBTest::FakeAudioInput>();
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
    std::shared_ptr<NBTest::Gate> gate = std::make_shared<NBTest::Gate>();
    VoiceInput voice{input, clock};
    // Read when an engine is prepared, as is stalls, so a test has to change them before
    // startLocal().
    QList<Result> finals{{QStringLiteral("hello there"), true}};
    bool stalls = false;

    Rig()
    {
        NBTest::ensureCoreApplication();
        // Builds a new scripted engine for each local start: a partial "hello" per buffer, then
        // the finals at the end. The callback keeps a pointer to this Rig, so the Rig must stay
        // where it was constructed.
        voice.setLocalSpeech([this](const AudioFormat& format, SpeechLanguage) {
            auto engine = std::make_unique<NBTest::ScriptedEngine>();
            engine->perBuffer = {{{QStringLiteral("hello"), false}}};
            engine->atEnd = finals;
            if (stalls) {
                engine->gate = gate;
                // Holds back just the final answer. Partial text still arrives while the gate is
                // shut, which the timeout test needs.
                engine->onlyTheEnd = true;
            }
            return NBTest::scriptedSpeech(format, std::move(engine));
        });
    }
    ~Rig()
    {
        // Opened first so that an engine still waiting for its final answer can finish before the
        // dictation is cancelled.
        gate->open();
        voice.cancel();
        // No event loop runs after the test, so objects queued with deleteLater would stay
        // pending. They are deleted here, while the Rig's members still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void startLocal(SpeechLanguage language = SpeechLanguage::En)
    {
        // Without a cloud service the start uses the local engine. The call returns once the start
        // has finished, whether it led to a recording or to a failure.
        NBTest::waitFor(voice.start(std::nullopt, language));
    }
    Stage stage() const { return voice.session().stage(); }
};

LoginSession login(const NBFixture::FixtureServer& server)
{
    const NBCore::ServerAddress address(server.origin());
    return {NBCore::AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@alice:hs")), std::nullopt};
}

// Counts POSTs, so the availability request is left out. The list is copied once so that both
// iterators belong to the same snapshot.
qsizetype uploads(const NBFixture::FixtureServer& server)
{
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    return std::count_if(requests.cbegin(), requests.cend(), [](const auto& request) { return request.method == "POST"; });
}

} // namespace

// The level comes from the loudest counted frame, where every eighth frame of the first channel
// counts. Audio that is loud elsewhere reads as silence.
TEST(VoiceInput, LevelRule)
{
    struct Row {
        const char* name;
        std::vector<float> frames;
        int channels;
        float level;
    };
    std::vector<float> offBeat(2048, 0.0f);
    for (size_t i = 0; i < offBeat.size(); ++i)
        if (i % 8)
            offBeat[i] = 1.0f;
    std::vector<float> stereo(4096, 0.0f);
    for (size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] = 1.0f; // the second channel does not count
    std::vector<float> peak(2048, 0.0f);
    // Index 16 is a counted frame. The value is negative, so the magnitude must be used, and the
    // expected 0.5 shows that the level is not simply the raw peak.
    peak[16] = -0.0625f;
    std::vector<float> full(2048, 0.0f);
    full[8] = 1.0f;
    const std::vector<Row> table{
        {"silence", std::vector<float>(2048, 0.0f), 1, 0.0f},
        {"full scale on the eighth frame", full, 1, 1.0f},
        {"a peak of 0.0625", peak, 1, 0.5f},
        {"loud only between the counted frames", offBeat, 1, 0.0f},
        {"loud only on the second channel", stereo, 2, 0.0f},
    };
    for (const Row& row : table)
        EXPECT_FLOAT_EQ(VoiceInput::level(row.frames, row.channels), row.level) << row.name;
}

TEST(VoiceInput, RecordsTranscribesAndReleasesTheMicrophone)
{
    Rig rig;
    rig.startLocal();
    ASSERT_EQ(rig.stage(), Stage::Recording);
    // The start time comes from the injected clock, so it can be compared exactly.
    EXPECT_EQ(rig.voice.session().phase().start, rig.clock->now());
    ASSERT_TRUE(rig.input->play(tone(0.5)));
    ASSERT_TRUE(waitUntil([&] { return rig.voice.session().text() == QStringLiteral("hello"); }));
    EXPECT_TRUE(waitUntil([&] { return rig.voice.levels().back() > 0.9; }));
    EXPECT_EQ(rig.voice.levels().size(), 10);
    // A second start while this one holds the composer changes nothing.
    const QUuid id = rig.voice.session().id();
    rig.startLocal();
    EXPECT_EQ(rig.voice.session().id(), id);
    EXPECT_EQ(rig.input->starts, 1);

    // The argument asks for the text to be sent once it is ready. The microphone must be released
    // within the call itself: the lines below check that without waiting, and the fake refuses
    // further audio.
    rig.voice.stop(true);
    EXPECT_FALSE(rig.input->running());
    EXPECT_FALSE(rig.input->play(tone(0.1)));
    ASSERT_TRUE(waitUntil([&] { return rig.stage() == Stage::Ready; }));
    EXPECT_EQ(rig.voice.session().text(), QStringLiteral("hello there"));
    EXPECT_TRUE(rig.voice.session().shouldSend());
    // The final wait was cancelled with the answer.
    rig.clock->advance(20'000);
    EXPECT_EQ(rig.stage(), Stage::Ready);
}

TEST(VoiceInput, SixtySecondLimit)
{
    Rig rig;
    // Keeps the final answer back, so the Transcribing stage reached at the limit can be observed
    // before the result replaces it.
    rig.stalls = true;
    rig.startLocal();
    ASSERT_TRUE(rig.input->play(tone(0.2)));
    rig.clock->advance(59'999);
    EXPECT_EQ(rig.stage(), Stage::Recording);
    rig.clock->advance(1);
    EXPECT_EQ(rig.stage(), Stage::Transcribing);
    // Stopping at the limit is not a request to send. The text becomes ready, but shouldSend()
    // stays false, so it waits for the user.
    EXPECT_FALSE(rig.voice.session().requestedSend());
    EXPECT_FALSE(rig.input->running());
    rig.gate->open();
    ASSERT_TRUE(waitUntil([&] { return rig.stage() == Stage::Ready; }));
    EXPECT_FALSE(rig.voice.session().shouldSend());
}

TEST(VoiceInput, NoFinalAnswerTimesOutKeepingThePartialText)
{
    Rig rig;
    rig.stalls = true;
    rig.startLocal();
    ASSERT_TRUE(rig.input->play(tone(0.2)));
    ASSERT_TRUE(waitUntil([&] { return rig.voice.session().text() == QStringLiteral("hello"); }));
    rig.voice.stop();
    // The wait is counted from the stop: at 14,999 ms the session is still transcribing, and one
    // more millisecond reaches 15,000 and fails it.
    rig.clock->advance(14'999);
    EXPECT_EQ(rig.stage(), Stage::Transcribing);
    rig.clock->advance(1);
    EXPECT_EQ(rig.voice.session().phase(), VoiceSession::Phase::failed(QStringLiteral("转写超时")));
    // The failure keeps the partial text, which the user may still insert.
    EXPECT_EQ(rig.voice.session().text(), QStringLiteral("hello"));
    EXPECT_TRUE(rig.voice.session().canInsert());
}

TEST(VoiceInput, MicrophoneProblems)
{
    struct Row {
        const char* name;
        AudioFormat format;
        std::optional<AudioFormat> switchOnStart;
        // The fake's reason for refusing to start. The last row expects it to reach the user
        // unchanged.
        std::optional<QString> refuse;
        const char* message;
    };
    const std::vector<Row> table{
        {"no input device", {}, std::nullopt, std::nullopt, "未找到可用麦克风。"},
        {"no channels", {48000, 0, "odd"}, std::nullopt, std::nullopt, "未找到可用麦克风。"},
        {"switched before the start", {48000, 1, "a"}, AudioFormat{44100, 2, "b"}, std::nullopt, "麦克风已切换，请重新录音。"},
        {"refused to start", {48000, 1, "a"}, std::nullopt, QStringLiteral("无法打开麦克风，请检查音频设备后重试。"), "无法打开麦克风，请检查音频设备后重试。"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.input->current = row.format;
        rig.input->refuse = row.refuse;
        if (row.switchOnStart) {
            // The default input changes while the engine is prepared.
            rig.voice.setLocalSpeech([&, once = true](const AudioFormat& format, SpeechLanguage) mutable {
                // Switches the input after the start has already taken its format, so the prepared
                // engine no longer matches the microphone. The flag limits this to the first
                // preparation; otherwise the second attempt below would fail as well.
                if (std::exchange(once, false))
                    rig.input->current = *row.switchOnStart;
                return NBTest::scriptedSpeech(format, std::make_unique<NBTest::ScriptedEngine>());
            });
        }
        rig.startLocal();
        // Also checks the wording, because these messages are shown to the user. A missing device
        // and a device without channels share one message.
        EXPECT_EQ(rig.voice.session().phase(), VoiceSession::Phase::failed(QString::fromUtf8(row.message)));
        EXPECT_FALSE(rig.voice.session().holdsSend());
        EXPECT_FALSE(rig.input->running());
        // Without text the composer is free: a new dictation may begin.
        rig.input->current = {48000, 1, "a"};
        rig.input->refuse.reset();
        rig.startLocal();
        EXPECT_EQ(rig.stage(), Stage::Recording);
    }
}

TEST(VoiceInput, NoOnDeviceChinese)
{
    NBTest::ensureCoreApplication();
    for (const SpeechLanguage language : {SpeechLanguage::Zh, SpeechLanguage::Auto}) {
        // Built without a Rig, since a Rig installs a scripted local engine that accepts any
        // language. Auto is refused like Chinese, and in both cases before the microphone is
        // opened.
        auto input = std::make_shared<NBTest::FakeAudioInput>();
        VoiceInput voice(input, std::make_shared<NBTest::FakeClock>());
        NBTest::waitFor(voice.start(std::nullopt, language));
        EXPECT_EQ(voice.session().phase(), VoiceSession::Phase::failed(QStringLiteral("此语言的本地识别不可用，请切换语言或继续打字。")));
        EXPECT_EQ(input->starts, 0);
    }
}

TEST(VoiceInput, InterruptedCaptureIsTranscribed)
{
    Rig rig;
    rig.startLocal();
    ASSERT_TRUE(rig.input->play(tone(0.2)));
    // An input that breaks off acts like a stop without a send: what was recorded so far is still
    // transcribed.
    rig.input->breakOff();
    EXPECT_EQ(rig.stage(), Stage::Transcribing);
    EXPECT_FALSE(rig.voice.session().requestedSend());
    ASSERT_TRUE(waitUntil([&] { return rig.stage() == Stage::Ready; }));
}

TEST(VoiceInput, CloudUploadsOnlyAtTheStop)
{
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    server.reply("GET", speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    server.reply("POST", speechPath, Reply::json(200, R"({"text":"云端的话"})"));
    // One service object is reused by all rows, while each row gets a fresh Rig.
    const DashboardSpeech cloud(login(server), 1);
    struct Row {
        const char* name;
        std::function<void(Rig&)> recording;
        Stage stage;
        qsizetype uploads;
        QString message;
    };
    const std::vector<Row> table{
        {"stopped", [](Rig& rig) { rig.input->play(tone(1)); rig.voice.stop(true); }, Stage::Ready, 1, {}},
        {"cancelled", [](Rig& rig) { rig.input->play(tone(1)); rig.voice.cancel(); }, Stage::Idle, 0, {}},
        {"silent", [](Rig& rig) { rig.input->play(tone(1, 0.0005f)); rig.voice.stop(); }, Stage::Failed, 0,
         QStringLiteral("未检测到语音，请靠近麦克风后重试。")},
        {"nothing converts", [](Rig& rig) { rig.input->play({}); rig.input->play(tone(1)); rig.voice.stop(); }, Stage::Failed, 0,
         QStringLiteral("录音转换失败，请重试。")},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Drops the previous row's requests, so the upload count starts from zero.
        server.clearRequests();
        Rig rig;
        NBTest::waitFor(rig.voice.start(cloud, SpeechLanguage::Auto));
        ASSERT_EQ(rig.stage(), Stage::Recording);
        EXPECT_EQ(uploads(server), 0);
        row.recording(rig);
        // The result is ignored on purpose: if transcription never ends, the stage comparison
        // below reports it.
        waitUntil([&] { return rig.stage() != Stage::Transcribing; });
        // Give a stray upload the time to arrive.
        waitUntil([] { return false; }, 200ms);
        EXPECT_EQ(rig.stage(), row.stage);
        EXPECT_EQ(uploads(server), row.uploads);
        EXPECT_EQ(rig.voice.session().phase().message, row.message);
        if (row.stage == Stage::Ready) {
            EXPECT_EQ(rig.voice.session().text(), QStringLiteral("云端的话"));
            EXPECT_TRUE(rig.voice.session().shouldSend());
        }
    }
}

// A cancel while the recording is transcribed aborts its upload: the service, billed by use, sees the
// request go away before it answers.
TEST(VoiceInput, ACancelWhileTranscribingAbortsTheUpload)
{
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    server.reply("GET", speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    Reply held = Reply::json(200, R"({"text":"不该到达"})");
    // The server keeps the request open without answering until releaseHeld(), so the cancel is
    // sure to fall between upload and answer.
    held.held = true;
    server.reply("POST", speechPath, held);
    Rig rig;
    NBTest::waitFor(rig.voice.start(DashboardSpeech(login(server), 1), SpeechLanguage::Zh));
    ASSERT_EQ(rig.stage(), Stage::Recording);
    ASSERT_TRUE(rig.input->play(tone(1)));
    rig.voice.stop(true);
    // Waits until the upload has reached the server. A cancel before that point would test a
    // request that was never made.
    ASSERT_TRUE(waitUntil([&] { return server.waiting(speechPath) == 1; }));
    EXPECT_EQ(rig.stage(), Stage::Transcribing);
    rig.voice.cancel();
    ASSERT_TRUE(waitUntil([&] { return server.abandoned().size() == 1; }));
    EXPECT_EQ(server.abandoned().last().method, QByteArray("POST"));
    // More than the 44-byte header, so the aborted request did carry audio.
    EXPECT_GT(server.abandoned().last().body.size(), 44);
    // The answer is let go after the cancel, with time for it to arrive, and must not bring the
    // session back from Idle.
    server.releaseHeld();
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(rig.stage(), Stage::Idle);
}

TEST(VoiceInput, CloudRefusalsAndCancelWhileAuthorizing)
{
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    // The refusal comes at the availability request, before the microphone is opened, so the fake
    // input counts no start.
    server.reply("GET", speechPath, Reply::json(401, "{}"));
    {
        Rig rig;
        NBTest::waitFor(rig.voice.start(DashboardSpeech(login(server), 1), SpeechLanguage::Zh));
        EXPECT_EQ(rig.voice.session().phase(), VoiceSession::Phase::failed(QStringLiteral("使用百炼需要登录 Dashboard。本地识别仍可用。")));
        EXPECT_EQ(rig.input->starts, 0);
    }
    Reply held = Reply::json(200, R"({"dashscopeAvailable":true})");
    held.held = true;
    server.reply("GET", speechPath, held);
    Rig rig;
    bool returned = false;
    // The coroutine reads its captures from this closure, so the closure is a named local that
    // outlives the run and not a temporary invoked on the spot.
    const auto starting = [&]() -> QCoro::Task<> {
        co_await rig.voice.start(DashboardSpeech(login(server), 1), SpeechLanguage::Zh);
        returned = true;
    };
    // The task begins running at once and is kept, not awaited, so the test can cancel while
    // start() is suspended on the held request.
    QCoro::Task<> running = starting();
    ASSERT_TRUE(waitUntil([&] { return server.waiting(speechPath) == 1; }));
    EXPECT_EQ(rig.stage(), Stage::Authorizing);
    rig.voice.cancel();
    EXPECT_EQ(rig.stage(), Stage::Idle);
    // The probe is aborted.
    ASSERT_TRUE(waitUntil([&] { return server.abandoned().size() == 1; }));
    server.releaseHeld();
    // A cancelled start() must still return to its caller; otherwise whoever awaits it would hang.
    ASSERT_TRUE(waitUntil([&] { return returned; }));
    EXPECT_EQ(rig.stage(), Stage::Idle);
    EXPECT_EQ(rig.input->starts, 0);
}
