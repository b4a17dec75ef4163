// Capture from a real sound server: a phrase played into the null sink reaches the recorder through Qt
// Multimedia, as levels while it plays and as a WAV upload of its length.
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/Voice/VoiceInput.h"
#include "Nembra/Voice/Views/QtAudioInput.h"
#include "tests/Support/ScriptedSpeech.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Nembra;
using namespace std::chrono_literals;
using NBFixture::Reply;

namespace {

const QByteArray speechPath = "/dashboard/api/nembra/speech/";

using NBTest::waitUntil;

// Blocks for up to a minute and returns true only for a normal exit with code 0; a program that
// cannot be started counts as a failure too. The output is handed over in either case.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ran = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ran;
}

// A spoken phrase of exactly three seconds, as a WAV file.
QString phrase(const QTemporaryDir& dir)
{
    // Two files, because the length of the spoken phrase is up to the synthesiser. Three seconds
    // of silence are appended and the first three seconds kept: a phrase of 2 s grows to 5 s and
    // is cut to 3 s.
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav")), fitted = dir.filePath(QStringLiteral("phrase.wav"));
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // returns one.
    EXPECT_TRUE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, QStringLiteral("please call me back this afternoon")}));
    EXPECT_TRUE(run(QStringLiteral("sox"), {spoken, fitted, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("3"),
                                            QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("3")}));
    return fitted;
}

// The capture can start late: play only once the server runs the remapped source.
bool capturing()
{
    // Asks the sound server again on each poll. Name and state must be on the same line, so
    // another source that is running does not count, and a failed call simply gives no match.
    return waitUntil([] {
        QByteArray sources;
        run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources);
        for (const QByteArray& line : sources.split('\n'))
            if (line.contains("nbmic") && line.contains("RUNNING"))
                return true;
        return false;
    });
}

// Plays in a process of its own, so the test can watch the recorder meanwhile. The process belongs
// to this object, and QProcess kills a child that is still running when it is destroyed.
struct Playback {
    QProcess process;
    explicit Playback(const QString& file)
    {
        process.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("nbsink"), file});
    }
    bool finished() const { return process.state() == QProcess::NotRunning; }
};

} // namespace

TEST(Capture, LevelsRiseWhileAPhrasePlays)
{
    NBTest::ensureCoreApplication();
    QTemporaryDir dir;
    const QString file = phrase(dir);
    auto input = std::make_shared<QtAudioInput>();
    // Stops here with a clear message on a machine without a usable input, before the recording is
    // blamed.
    ASSERT_TRUE(input->format().usable()) << "no default input";
    VoiceInput voice(input, Clock::system());
    // A scripted engine stands in for recognition, as this test looks at levels and not at words.
    voice.setLocalSpeech([](const AudioFormat& format, SpeechLanguage) {
        return NBTest::scriptedSpeech(format, std::make_unique<NBTest::ScriptedEngine>());
    });
    NBTest::waitFor(voice.start(std::nullopt, SpeechLanguage::En));
    ASSERT_EQ(voice.session().stage(), VoiceSession::Stage::Recording) << voice.session().phase().message.toStdString();
    // The Recording stage alone is not enough: sound played before the source runs would be lost.
    ASSERT_TRUE(capturing());
    Playback playback(file);
    double loudest = 0;
    // The maximum is gathered on every poll while the phrase plays, because the levels may have
    // fallen again by the time playback ends.
    ASSERT_TRUE(waitUntil([&] {
        for (const double level : voice.levels())
            loudest = std::max(loudest, level);
        return playback.finished();
    }));
    EXPECT_GT(loudest, 0.0);
    voice.cancel();
}

// The transcript is a fixed reply, so the text shows that the answer was read, and only the size
// of the upload shows that the sound was captured.
TEST(Capture, CloudDictationUploadsWhatWasPlayed)
{
    NBTest::ensureCoreApplication();
    QTemporaryDir dir;
    const QString file = phrase(dir);
    NBFixture::FixtureServer server;
    server.reply("GET", speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    server.reply("POST", speechPath, Reply::json(200, R"({"text":"请下午给我回电话"})"));
    const NBCore::ServerAddress address(server.origin());
    const DashboardSpeech cloud(LoginSession{NBCore::AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@alice:hs")),
                                             std::nullopt},
                                1);
    VoiceInput voice(std::make_shared<QtAudioInput>(), Clock::system());
    NBTest::waitFor(voice.start(cloud, SpeechLanguage::Zh));
    ASSERT_EQ(voice.session().stage(), VoiceSession::Stage::Recording) << voice.session().phase().message.toStdString();
    ASSERT_TRUE(capturing());
    Playback playback(file);
    ASSERT_TRUE(waitUntil([&] { return playback.finished(); }));
    // What is still on its way through the server.
    waitUntil([] { return false; }, 150ms);
    // Stopped only after the pause above, so that the tail of the phrase is still recorded. The
    // session becomes Ready once the reply to the upload has been taken in.
    voice.stop();
    ASSERT_TRUE(waitUntil([&] { return voice.session().stage() == VoiceSession::Stage::Ready; }))
        << voice.session().phase().message.toStdString();
    EXPECT_EQ(voice.session().text(), QStringLiteral("请下午给我回电话"));
    // Requests with other methods are passed over; if there were several uploads, the last one
    // would count.
    QByteArray body;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method == "POST")
            body = request.body;
    // Keeps the subtraction below positive and makes sure that there is sound after the 44 bytes
    // of WAV header.
    ASSERT_GT(body.size(), 44);
    // The sound is counted at 32000 bytes a second, so exactly three seconds make 96000 bytes and
    // a body of 96044. The half second of tolerance allows for capture starting before playback
    // and ending after it.
    const double seconds = double(body.size() - 44) / 32000;
    EXPECT_NEAR(seconds, 3.0, 0.5);
}
