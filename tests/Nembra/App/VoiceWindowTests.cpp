// Dictation in the real window over the demo deployment: the voice controls and their popover, the
// recording strip in each phase, a cloud dictation sent to the room, the dashboard sign-in and the
// failures that leave the draft as it was.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoSpeech.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/FakeAudioInput.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/FakeFocus.h"
#include "tests/Support/ScriptedSpeech.h"
#include "tests/Support/TestSupport.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace NBAppTest;
using namespace Nembra;
using Result = LocalSpeechEngine::Result;

namespace {

// The same id keys the drafts, the feeds and the matrix rooms, so one constant ties what a test
// clicks to the state it reads back. The archived-rooms reply further down spells the id out
// inside its JSON and has to match it.
const QString productGroup = QStringLiteral("!product-group:nembra.local");
// Two requests share this path: GET asks whether cloud transcription is available and POST uploads
// a recording. Replies are scripted by method, so a test can hold one and leave the other to the
// demo deployment.
const QByteArray speechPath = "/dashboard/api/nembra/speech/";

// Samples for a 48000 Hz mono input: a 220 Hz sine under a slow swell. The factor 0.5 + 0.5 *
// sin(i / 3000) runs between 0 and 1 about every 18850 samples, roughly 0.4 s, so loudness rises
// and falls and no sample exceeds the amplitude.
std::vector<float> tone(double seconds, float amplitude = 0.6f)
{
    // The cast drops a fraction of a sample; 1.5 seconds gives 72000 samples and 0.2 gives 9600.
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * 220 * double(i) / 48000)) * float(0.5 + 0.5 * std::sin(double(i) / 3000));
    return samples;
}

// Members are destroyed in reverse order, so the window goes before the deployment and the server
// it talks to. Keep the window declared last. The destructor body runs before any of that, while
// everything is still alive.
class VoiceWindow : public ::testing::Test {
protected:
    // Shared between the test and the maker installed below, so the test plays sound into the very
    // microphone the window records from and can read whether it is running.
    std::shared_ptr<NBTest::FakeAudioInput> input = std::make_shared<NBTest::FakeAudioInput>();
    std::shared_ptr<NBTest::Gate> gate = std::make_shared<NBTest::Gate>();
    NBFixture::FixtureServer server;
    // Built from the server, which therefore has to be declared above it.
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;

    VoiceWindow()
    {
        // The init-capture takes a copy of the shared pointer instead of this, so the maker does
        // not depend on the fixture object. It is installed before open() signs in, and it hands
        // out the same fake at each call.
        AudioInput::useMaker([input = input] { return input; });
    }
    ~VoiceWindow() override
    {
        // A test that stops at a failed ASSERT may leave an engine waiting at the gate. Opening it
        // here lets that engine finish before the window is torn down.
        gate->open();
        // The maker is static state that outlives the fixture. Replacing it drops this test's
        // microphone and gives later tests a fresh fake per call.
        AudioInput::useMaker([] { return std::make_shared<NBTest::FakeAudioInput>(); });
    }

    // Signs in and opens the product group, whose composer shows the voice controls.
    ComposerModel* open()
    {
        w.signIn(server);
        w.workspace().openRoom(productGroup);
        // ASSERT cannot be used in a function that returns a value, so a timeout is recorded with
        // EXPECT and the test goes on. The callers then assert the returned pointer, which is null
        // when there is no composer item.
        EXPECT_TRUE(waitUntil([&] { return controls() && Window::shown(controls()); }));
        return composer();
    }
    // Looks the item up afresh at each call, because the composer can go and come back during a
    // test. A pointer kept from before that must be replaced by a new call.
    ComposerModel* composer() const
    {
        return item("composer") ? qvariant_cast<ComposerModel*>(item("composer")->property("composer")) : nullptr;
    }
    QQuickItem* controls() const { return w.find(QStringLiteral("voiceControls")); }
    QQuickItem* item(const char* name) const { return w.find(QString::fromLatin1(name)); }
    // False both for an item that does not exist and for one that is hidden, so a negated check
    // covers a panel that was unloaded as well as one made invisible.
    bool shown(const char* name) const { return item(name) && Window::shown(item(name)); }
    // A missing item reads as an empty string, which lets a wait poll for a text before its item
    // has been created.
    QString text(const char* name) const { return item(name) ? item(name)->property("text").toString() : QString(); }
    // The on-device engine of the next dictation: a partial text while audio comes, then `finals`.
    void script(ComposerModel* dictation, QString partial, QList<Result> finals, bool stallAtEnd = false)
    {
        // The factory builds a new engine whenever it is called and copies the script into it, so
        // the arguments of script() need not outlive this call. The gate is shared, which lets the
        // test open it for an engine it has no pointer to.
        dictation->voice()->setLocalSpeech([=, gate = gate](const AudioFormat& format, SpeechLanguage) {
            auto engine = std::make_unique<NBTest::ScriptedEngine>();
            // One result per buffer, with false marking it as not final: it shows in the strip
            // while recording and may still be replaced by the results at the end.
            engine->perBuffer = {{{partial, false}}};
            engine->atEnd = finals;
            // With the gate, partial texts still come through while the closing results wait. That
            // keeps the dictation in the transcribing phase for as long as the test wants to look
            // at it.
            if (stallAtEnd) {
                engine->gate = gate;
                engine->onlyTheEnd = true;
            }
            return NBTest::scriptedSpeech(format, std::move(engine));
        });
    }
    // Returns a copy, and a default draft when the room has none. Tests that care whether a draft
    // exists ask contains() instead.
    Draft draft() { return w.workspace().drafts().value(productGroup); }
    // "百炼 · 按量付费" in the popover, which is then closed.
    bool chooseTheCloud(ComposerModel* dictation)
    {
        w.click(item("voiceSettingsButton"));
        // The option is enabled once the availability check has been answered, so the click has to
        // wait for it. A timeout returns false for the caller to assert.
        if (!waitUntil([&] { return item("voiceCloudOption") && item("voiceCloudOption")->isEnabled(); }))
            return false;
        w.click(item("voiceCloudOption"));
        // Closed through the model, so that the popover does not lie over the microphone button
        // the tests click next.
        dictation->voiceSettings()->setShowing(false);
        return dictation->voiceSettings()->cloud();
    }
};

} // namespace

// Follows the popover's hint through its three texts: checking, local and cloud. The tooltips and
// the number of languages are read again after the switch, since both depend on the chosen way of
// recognising.
TEST_F(VoiceWindow, ControlsAndPopover)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    QQuickItem* microphone = item("voiceMicrophone");
    QQuickItem* chevron = item("voiceSettingsButton");
    EXPECT_EQ(microphone->property("tooltip").toString(), QStringLiteral("开始本地录音，音频不上传"));
    EXPECT_EQ(chevron->property("tooltip").toString(), QStringLiteral("切换识别方式和语言"));

    NBFixture::Reply slow = NBFixture::Reply::json(200, R"({"dashscopeAvailable":true})");
    // Long enough for the checking text to be seen. With an immediate answer the hint could change
    // to the local text before the first expectation reads it.
    slow.delay = std::chrono::milliseconds(400);
    server.reply("GET", speechPath, slow);
    w.click(chevron);
    ASSERT_TRUE(waitUntil([&] { return shown("voiceHint"); }));
    EXPECT_EQ(text("voiceHint"), QStringLiteral("正在检查百炼配置…"));
    ASSERT_TRUE(waitUntil([&] { return text("voiceHint") == QStringLiteral("在这台电脑上识别，音频不上传。"); }));
    EXPECT_TRUE(item("voiceCloudOption")->isEnabled());
    EXPECT_EQ(item("voiceLanguage")->property("count").toInt(), 2);
    EXPECT_EQ(item("voiceLanguage")->property("currentText").toString(), QStringLiteral("中文（简体）"));
    w.screenshot(QStringLiteral("voice-popover-local"));

    w.click(item("voiceCloudOption"));
    EXPECT_TRUE(dictation->voiceSettings()->cloud());
    EXPECT_EQ(text("voiceHint"), QStringLiteral("录音结束后上传至百炼，按量计费。"));
    // The cloud offers three languages where this computer offered two, so the list must be
    // rebuilt when the option changes.
    EXPECT_EQ(item("voiceLanguage")->property("count").toInt(), 3);
    EXPECT_EQ(microphone->property("tooltip").toString(), QStringLiteral("开始录音，结束后上传至百炼并按量计费"));
    w.click(item("voiceLocalOption"));
    EXPECT_FALSE(dictation->voiceSettings()->cloud());
}

TEST_F(VoiceWindow, RecordingTranscribingAndInserting)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    // The on-device recogniser cannot take the Chinese first-use choice, so local dictations in
    // these tests switch to English before recording.
    dictation->voiceSettings()->chooseLanguage(QStringLiteral("en"));
    // Longer than the strip is wide on purpose: the elision checks below need a transcript that is
    // really truncated.
    const QString partial = QStringLiteral("please summarise the design review and list the open questions for "
                                           "tomorrow's planning meeting with the whole product team");
    // The final result adds a word to the partial one. A draft ending in "today" therefore proves
    // that the closing result was inserted and not the last partial text.
    script(dictation, partial, {{partial + QStringLiteral(" today"), true}}, true);
    w.click(item("voiceMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return shown("voicePanel") && dictation->voice()->phaseName() == QStringLiteral("recording"); }));
    EXPECT_FALSE(Window::shown(controls()));
    EXPECT_EQ(text("voiceTranscript"), QStringLiteral("正在聆听…"));
    // The draft exists from the press on, with the transaction the transcript will be held to.
    ASSERT_TRUE(w.workspace().drafts().contains(productGroup));
    // Kept for comparison after the insertion, where the changed text must come with a new
    // transaction.
    const QString transaction = draft().transaction();

    // The fake reports whether a running recorder took the samples, so this also fails when the
    // microphone was not started.
    ASSERT_TRUE(input->play(tone(1.5)));
    ASSERT_TRUE(waitUntil([&] { return text("voiceTranscript") == partial; }));
    // Eliding on the left keeps the newest words in sight while the sentence grows.
    EXPECT_EQ(item("voiceTranscript")->property("elide").toInt(), int(Qt::ElideLeft));
    EXPECT_TRUE(item("voiceTranscript")->property("truncated").toBool());
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->levels().back() > 0; }));
    const QQuickItem* levels = item("voiceLevels");
    EXPECT_EQ(levels->childItems().size(), 11); // ten bars and their repeater
    EXPECT_TRUE(shown("voiceStop") && shown("voiceSend") && shown("voiceElapsed"));
    EXPECT_FALSE(shown("voiceInsert"));
    w.screenshot(QStringLiteral("voice-recording"));

    w.click(item("voiceStop"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("transcribing"); }));
    // The microphone is released on stopping, before the transcript is complete; the engine is
    // still held at the gate here.
    EXPECT_FALSE(input->running());
    EXPECT_TRUE(shown("voiceStatus") && shown("voiceCancel"));
    EXPECT_EQ(text("voiceStatus"), QStringLiteral("正在转写…"));
    EXPECT_FALSE(shown("voiceStop") || shown("voiceSend") || shown("voiceInsert"));
    w.screenshot(QStringLiteral("voice-transcribing"));

    // Lets the closing result through, which takes the dictation from transcribing to idle and
    // puts the text into the draft.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("idle"); }));
    EXPECT_EQ(draft().text, partial + QStringLiteral(" today"));
    EXPECT_NE(draft().transaction(), transaction);
    EXPECT_TRUE(Window::shown(controls()));
    // Inserted without sending: the keyboard is in the editor, ready to change the text.
    EXPECT_TRUE(waitUntil([&] { return item("composerEditor")->hasActiveFocus(); }));
    EXPECT_EQ(item("composerEditor")->property("text").toString(), partial + QStringLiteral(" today"));
    // The caret after the inserted text: typing goes on at its end.
    QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_Period, QStringLiteral("."), Qt::NoModifier);
    EXPECT_EQ(item("composerEditor")->property("text").toString(), partial + QStringLiteral(" today."));
}

// Starts from a draft with text, a quoted message and an earlier send attempt, so the test can
// tell what the recording strip replaces from what it must leave standing.
TEST_F(VoiceWindow, ThePanelStaysAroundTheDictationAndLeavingTheWindowStopsIt)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    auto focus = std::make_shared<NBTest::FakeFocus>();
    // Puts the active state of the application in the test's hands, so it does not depend on which
    // window the desktop has in front.
    w.workspace().setFocusState(focus);
    dictation->voiceSettings()->chooseLanguage(QStringLiteral("en"));
    script(dictation, QStringLiteral("draft the release"), {{QStringLiteral("draft the release note"), true}});
    const NBCore::ChatMessage quoted = w.workspace().feeds().value(productGroup).messages.first();
    // One edit sets all three parts: the quote brings up the context banner, the attempt brings up
    // the retry notice, and the text is what must survive the abandoned dictation.
    w.workspace().editDrafts([&](auto& drafts) {
        drafts[productGroup].text = QStringLiteral("回复：");
        drafts[productGroup].quote = quoted;
        drafts[productGroup].setAttempt(Draft::MessageAttempt{});
    });
    w.click(item("voiceMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("recording"); }));
    ASSERT_TRUE(input->play(tone(0.5)));
    ASSERT_TRUE(waitUntil([&] { return text("voiceTranscript") == QStringLiteral("draft the release"); }));
    // Only the input bar gives way: the reply, the unconfirmed send and the composer around them stay.
    EXPECT_TRUE(shown("voicePanel"));
    EXPECT_FALSE(shown("composerEditor"));
    EXPECT_TRUE(shown("contextBanner"));
    EXPECT_TRUE(shown("retryNotice"));
    w.screenshot(QStringLiteral("voice-recording-with-reply"));

    // Another application in front: the microphone stops at once and nothing reaches the draft.
    focus->set(FocusState::ApplicationState::Inactive);
    // Read without waiting, because the stop has to happen within the focus change itself. The
    // partial text heard so far is dropped and not added after the colon.
    EXPECT_EQ(dictation->voice()->phaseName(), QStringLiteral("idle"));
    EXPECT_FALSE(input->running());
    EXPECT_EQ(draft().text, QStringLiteral("回复："));
    EXPECT_TRUE(waitUntil([&] { return shown("composerEditor"); }));
}

// The microphone belongs to the composer on the screen: when the room can no longer be written in, the
// composer goes and the dictation with it, and nothing of it reaches the draft.
TEST_F(VoiceWindow, TheDictationEndsWhenTheComposerGoes)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    dictation->voiceSettings()->chooseLanguage(QStringLiteral("en"));
    const QByteArray archivedPath = "/api/v1/task-rooms/archived";
    // Runs the refresh to its end, so a changed archive reply has been taken in by the time this
    // returns. It dereferences the session and so needs a signed-in workspace.
    const auto refresh = [&] { NBTest::waitFor(w.workspace().refresh(*w.workspace().session())); };
    // A copy taken before any row runs; the end of the loop puts it back to undo the changes made
    // to the matrix state.
    const NBCore::ChatRoom held = w.workspace().matrix().rooms.value(productGroup);
    // The change runs in the middle of a recording. A null notice means the row does not check the
    // text shown in the composer's place.
    struct Row {
        const char* name;
        std::function<void()> change;
        const char* notice;
    };
    const std::vector<Row> table{
        {"archived on the server",
         [&] {
             server.reply("GET", archivedPath,
                          NBFixture::Reply::json(200, R"({"rooms":[{"room_id":"!product-group:nembra.local"}]})"));
             refresh();
         },
         "已归档 · 恢复后可继续协作"},
        {"the right to post taken away",
         [&] {
             w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
                 // The right is removed by an ordinary power-levels event. It has no
                 // users_default, so a member who is not listed has level 0, which is below the 50
                 // needed to post; the listed lead has 100.
                 NBCore::JSONObject levels = NBTest::jsonObject(
                     R"({"type":"m.room.power_levels","state_key":"","event_id":"$levels","sender":"@product-lead:nembra.local",
                         "content":{"events_default":50,"users":{"@product-lead:nembra.local":100}}})");
                 levels.insert(QStringLiteral("origin_server_ts"), double(QDateTime::currentMSecsSinceEpoch()));
                 Nembra::ingestMac(matrix.rooms[productGroup], {NBCore::MatrixEvent::fromJSON(levels)});
             });
         },
         "只读会话 · 当前账号没有发送权限"},
        {"turned encrypted", [&] { w.workspace().editMatrix([&](auto& matrix) { matrix.rooms[productGroup].encrypted = true; }); },
         nullptr},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // The previous row removed the composer and then restored the room, so the loop waits for
        // the controls to be back before it touches them.
        ASSERT_TRUE(waitUntil([&] { return composer() && Window::shown(controls()); }));
        // Fetched again for each row, and scripted again below, because the model from the
        // previous row went with its composer.
        dictation = composer();
        script(dictation, QStringLiteral("ship the migration"), {{QStringLiteral("ship the migration tonight"), true}});
        w.workspace().editDrafts([](QHash<QString, Draft>& drafts) { drafts[productGroup].text = QStringLiteral("计划："); });
        w.click(item("voiceMicrophone"));
        ASSERT_TRUE(waitUntil([&] { return input->running() && dictation->voice()->phaseName() == QStringLiteral("recording"); }));
        ASSERT_TRUE(input->play(tone(0.5)));

        row.change();
        ASSERT_TRUE(waitUntil([&] { return !shown("composer"); }));
        EXPECT_FALSE(input->running()) << "the microphone is released";
        // Sound offered after the composer has gone is refused, which shows that no recorder is
        // still listening.
        EXPECT_FALSE(input->play(tone(0.2)));
        if (row.notice) {
            EXPECT_EQ(text("bottomNotice"), QString::fromUtf8(row.notice));
        }
        // The pointer difference is the row's index, so the screenshots are numbered 0, 1 and 2.
        w.screenshot(QStringLiteral("voice-composer-gone-%1").arg(&row - table.data()));
        // Whatever the recogniser still had to say stays out of the draft.
        QTest::qWait(200);
        EXPECT_EQ(draft().text, QStringLiteral("计划："));

        // The room as it was, for the next row.
        server.reply("GET", archivedPath, NBFixture::Reply::json(200, R"({"rooms":[]})"));
        refresh();
        // Comes after the refresh so that the saved room has the last word. Refreshing undoes the
        // archiving, while the power levels and the encryption flag were edited locally and need
        // the copy.
        w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[productGroup] = held; });
    }
}

// The system may ask for the microphone while the window is inactive; once it has asked, a window still
// inactive records nothing.
TEST_F(VoiceWindow, AnAuthorizationThatEndsInAnInactiveWindowRecordsNothing)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    auto focus = std::make_shared<NBTest::FakeFocus>();
    w.workspace().setFocusState(focus);
    ASSERT_TRUE(chooseTheCloud(dictation));
    NBFixture::Reply probe = NBFixture::Reply::json(200, R"({"dashscopeAvailable":true})");
    // The held probe is installed after the cloud was chosen, because choosing it needs an
    // answered one. From here on the next press stays in the authorizing phase until the reply is
    // released.
    probe.held = true;
    server.reply("GET", speechPath, probe);
    w.click(item("voiceMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return server.waiting(speechPath) == 1; }));
    EXPECT_EQ(dictation->voice()->phaseName(), QStringLiteral("authorizing"));
    focus->set(FocusState::ApplicationState::Inactive);
    EXPECT_EQ(dictation->voice()->phaseName(), QStringLiteral("authorizing")) << "the system's question keeps it";

    server.releaseHeld();
    // The probe answers that the cloud is available, yet the phase goes to idle and not to
    // recording, because the window is still inactive when the answer arrives.
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("idle"); }));
    EXPECT_FALSE(input->running());
    EXPECT_TRUE(shown("composerEditor"));
}

// The engine gives a partial text and then an empty final one, so the dictation fails with
// something worth keeping. The draft changes when the user asks for the partial text and not at
// the failure.
TEST_F(VoiceWindow, FailedDictationKeepsItsPartialText)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    dictation->voiceSettings()->chooseLanguage(QStringLiteral("en"));
    script(dictation, QStringLiteral("book the meeting room for"), {{QString(), true}});
    w.workspace().editDrafts([](QHash<QString, Draft>& drafts) { drafts[productGroup].text = QStringLiteral("会议安排："); });
    w.click(item("voiceMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("recording"); }));
    ASSERT_TRUE(input->play(tone(0.5)));
    // Stopping before any text has arrived would leave nothing to keep, and the insert button
    // would have no reason to show.
    ASSERT_TRUE(waitUntil([&] { return !dictation->voice()->text().isEmpty(); }));
    w.click(item("voiceStop"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("failed"); }));
    EXPECT_EQ(text("voiceFailure"), QStringLiteral("未收到完整转写"));
    ASSERT_TRUE(shown("voiceInsert"));
    EXPECT_EQ(text("voiceInsert"), QStringLiteral("保留部分文字"));
    EXPECT_EQ(draft().text, QStringLiteral("会议安排："));
    w.screenshot(QStringLiteral("voice-failed-partial"));

    w.click(item("voiceInsert"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("idle"); }));
    // Existing text and dictated text are joined by a line break.
    EXPECT_EQ(draft().text, QStringLiteral("会议安排：\nbook the meeting room for"));
}

// The draft exists before the press here, so its text and its transaction can both be compared
// across a recording that could not start.
TEST_F(VoiceWindow, FailuresBeforeRecordingLeaveTheDraft)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    w.workspace().editDrafts([](QHash<QString, Draft>& drafts) { drafts[productGroup].text = QStringLiteral("草稿"); });
    struct Row {
        const char* name;
        std::function<void()> setUp;
        const char* message;
    };
    // With a language the local engine accepts, the failure can come from the microphone and not
    // from the choice of language.
    dictation->voiceSettings()->chooseLanguage(QStringLiteral("en"));
    const std::vector<Row> table{
        {"no microphone", [&] { input->current = {}; }, "未找到可用麦克风。"},
        {"a microphone without channels", [&] { input->current = {48000, 0, "odd"}; }, "未找到可用麦克风。"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Each row starts from a working mono format, and its setup then breaks one thing, so rows
        // do not inherit each other's fault.
        input->current = {48000, 1, "fake"};
        row.setUp();
        const Draft before = draft();
        w.click(item("voiceMicrophone"));
        ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("failed"); }));
        EXPECT_EQ(text("voiceFailure"), QString::fromUtf8(row.message));
        EXPECT_FALSE(shown("voiceInsert"));
        EXPECT_FALSE(dictation->voice()->holdsSend());
        EXPECT_EQ(draft().text, before.text);
        // A press that records nothing leaves the transaction alone, in contrast to an insertion,
        // which changes it.
        EXPECT_EQ(draft().transaction(), before.transaction());
        // Dismisses the failure and brings the controls back, which the next row needs for its
        // click.
        w.click(item("voiceCancel"));
        ASSERT_TRUE(waitUntil([&] { return Window::shown(controls()); }));
    }
}

// The first-use choice is Chinese on this computer, which this computer's recogniser cannot take. The
// microphone offers it as any other: the press prepares the draft and starts the recorder, which records
// nothing and says why in the panel; the popover then offers what can record.
TEST_F(VoiceWindow, AChoiceThatCannotRecordHereStartsAndTheRecorderSaysWhy)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    ASSERT_FALSE(dictation->voiceSettings()->cloud());
    ASSERT_EQ(dictation->voiceSettings()->language(), SpeechLanguage::Zh);
    // Makes sure that the draft found after the press was created by that press.
    ASSERT_FALSE(w.workspace().drafts().contains(productGroup));
    QQuickItem* microphone = item("voiceMicrophone");
    EXPECT_TRUE(microphone->isEnabled());
    EXPECT_EQ(microphone->property("tooltip").toString(), QStringLiteral("开始本地录音，音频不上传"));
    EXPECT_EQ(Window::accessibleName(microphone), QStringLiteral("语音输入"));
    QAccessibleInterface* chevron = QAccessible::queryAccessibleInterface(item("voiceSettingsButton"));
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->text(QAccessible::Name), QStringLiteral("语音识别设置"));
    EXPECT_EQ(chevron->text(QAccessible::Description), QStringLiteral("本地"));

    w.click(microphone);
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("failed"); }));
    ASSERT_TRUE(waitUntil([&] { return shown("voiceFailure"); }));
    EXPECT_EQ(text("voiceFailure"), QStringLiteral("此语言的本地识别不可用，请切换语言或继续打字。"));
    // The language is turned down before the recorder is started, so the microphone was not opened
    // even briefly.
    EXPECT_EQ(input->starts, 0);
    EXPECT_FALSE(shown("voiceInsert"));
    EXPECT_FALSE(dictation->voice()->holdsSend());
    EXPECT_FALSE(dictation->voiceSettings()->showing());
    // Prepared as every press is: the room has its draft, and the recording target is that draft's.
    ASSERT_TRUE(w.workspace().drafts().contains(productGroup));
    EXPECT_TRUE(draft().text.isEmpty());
    w.screenshot(QStringLiteral("voice-unavailable-language"));
    w.click(item("voiceCancel"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(controls()); }));
    EXPECT_EQ(dictation->voice()->phaseName(), QStringLiteral("idle"));

    // The popover says the same and offers the deployment's transcription for Chinese.
    w.click(item("voiceSettingsButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("voiceUnavailable"); }));
    EXPECT_EQ(dictation->voiceSettings()->unavailable(), QStringLiteral("此语言的本地识别不可用，请切换语言或继续打字。"));
    ASSERT_TRUE(waitUntil([&] { return item("voiceUseCloud")->isEnabled(); }));
    w.screenshot(QStringLiteral("voice-popover-unavailable"));
    w.click(item("voiceUseCloud"));
    EXPECT_TRUE(dictation->voiceSettings()->cloud());
    // Changing to the cloud keeps the language, so the user gets Chinese transcription without
    // choosing it again.
    EXPECT_EQ(dictation->voiceSettings()->language(), SpeechLanguage::Zh);
    EXPECT_TRUE(waitUntil([&] { return !shown("voiceUnavailable"); }));
    // On this computer again: English is what it recognises.
    w.click(item("voiceLocalOption"));
    ASSERT_TRUE(waitUntil([&] { return shown("voiceUnavailable"); }));
    w.click(item("voiceUseEnglish"));
    EXPECT_EQ(dictation->voiceSettings()->language(), SpeechLanguage::En);
    EXPECT_FALSE(dictation->voiceSettings()->cloud());
    EXPECT_TRUE(waitUntil([&] { return !shown("voiceUnavailable"); }));
}

// Sends straight from the recording: the upload must be answered first, and its transcript then
// goes out as the body of a room message.
TEST_F(VoiceWindow, CloudDictationIsSent)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    ASSERT_TRUE(chooseTheCloud(dictation));
    w.click(item("voiceMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("recording"); }));
    ASSERT_TRUE(input->play(tone(1)));
    // Forgets the requests from signing in and from the availability checks, so the search below
    // sees what the send button caused.
    server.clearRequests();
    w.click(item("voiceSend"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("idle"); }));
    bool uploaded = false, sent = false;
    // The upload and the message arrive at different moments, so the flags gather over repeated
    // polls. The language stands in the query, which is part of the target but not of the path; it
    // is zh because this test leaves the first-use choice alone.
    ASSERT_TRUE(waitUntil([&] {
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            uploaded |= request.method == "POST" && request.path == speechPath && request.target.endsWith("?language=zh");
            sent |= request.method == "PUT" && request.path.startsWith("/_matrix/client/v3/rooms/")
                    && request.body.contains(NBFixture::demoTranscript);
        }
        return uploaded && sent;
    }));
}

// The upload's reply is held at the server so that the room can be changed while the transcription
// is pending.
TEST_F(VoiceWindow, AnotherRoomWhileTranscribingAbortsTheUpload)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    ASSERT_TRUE(chooseTheCloud(dictation));
    NBFixture::Reply held = NBFixture::Reply::json(200, R"({"text":"不该到达"})");
    held.held = true;
    server.reply("POST", speechPath, held);
    w.click(item("voiceMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return dictation->voice()->phaseName() == QStringLiteral("recording"); }));
    ASSERT_TRUE(input->play(tone(1)));
    w.click(item("voiceSend"));
    ASSERT_TRUE(waitUntil([&] { return server.waiting(speechPath) == 1; }));
    EXPECT_EQ(text("voiceStatus"), QStringLiteral("正在转写…"));
    w.screenshot(QStringLiteral("voice-cloud-transcribing"));

    w.workspace().openRoom(QStringLiteral("!growth-group:nembra.local"));
    // The client has to drop the connection itself. Waiting for this before releasing the reply
    // makes sure that the abort, and not a quick answer, ended the request.
    ASSERT_TRUE(waitUntil([&] { return server.abandoned().size() == 1; }));
    EXPECT_EQ(server.abandoned().last().method, QByteArray("POST"));
    server.releaseHeld();
    EXPECT_FALSE(draft().text.contains(QStringLiteral("不该到达")));
}

TEST_F(VoiceWindow, SignInFromThePopover)
{
    ComposerModel* dictation = open();
    ASSERT_TRUE(dictation);
    // A 401 to the availability check is what turns the popover's cloud part into a sign-in form.
    server.reply("GET", speechPath, NBFixture::Reply::json(401, "{}"));
    NBFixture::Reply refused = NBFixture::Reply::json(401, R"({"error":"bad password"})");
    // Held so that the state between pressing the button and the refusal can be examined.
    refused.held = true;
    server.reply("POST", "/dashboard/api/auth/login/", refused);
    w.click(item("voiceSettingsButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("speechPassword"); }));
    EXPECT_EQ(text("voiceHint"), QStringLiteral("使用百炼需要登录 Dashboard。本地识别仍可用。"));
    EXPECT_EQ(text("speechSignInUser"), w.workspace().session()->userID());
    EXPECT_FALSE(item("speechSignInButton")->isEnabled());
    w.screenshot(QStringLiteral("voice-popover-sign-in"));

    // The click gives the field the keyboard focus; the key events below are sent to the window
    // and go to whichever item has it.
    w.click(item("speechPassword"));
    for (const char letter : {'w', 'r', 'o', 'n', 'g'})
        QTest::keyClick(w.window(), letter);
    ASSERT_TRUE(waitUntil([&] { return item("speechSignInButton")->isEnabled(); }));
    w.click(item("speechSignInButton"));
    ASSERT_TRUE(waitUntil([&] { return server.waiting("/dashboard/api/auth/login/") == 1; }));
    // The field is emptied as soon as the request is on its way, without waiting for the server's
    // answer.
    EXPECT_EQ(text("speechPassword"), QString());
    EXPECT_EQ(text("speechSignInButton"), QStringLiteral("登录中…"));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return shown("speechSignInProblem"); }));
    EXPECT_EQ(text("speechSignInProblem"), QStringLiteral("登录失败，请检查密码。"));
    EXPECT_EQ(text("speechSignInButton"), QStringLiteral("登录"));
    w.screenshot(QStringLiteral("voice-sign-in-refused"));
}

// The strip over one recorder in each phase, in a small harness: which items show, the status texts,
// the transcript's colour and the bars.
TEST(VoicePanelPhases, OneTable)
{
    Window window;
    auto input = std::make_shared<NBTest::FakeAudioInput>();
    auto clock = std::make_shared<NBTest::FakeClock>();
    auto gate = std::make_shared<NBTest::Gate>();
    NBFixture::FixtureServer server;
    NBFixture::Reply held = NBFixture::Reply::json(200, R"({"dashscopeAvailable":true})");
    held.held = true;
    server.reply("GET", speechPath, held);
    // Driven directly here, without a workspace or a composer. It is declared before the harness
    // that points to it, and the harness is deleted at the end while it still exists.
    VoiceInput voice(input, clock);
    QString partial;
    // Captures by reference, so each start reads the partial text as it is at that moment: empty
    // for the table, "first words" for the last dictation.
    voice.setLocalSpeech([&](const AudioFormat& format, SpeechLanguage) {
        auto engine = std::make_unique<NBTest::ScriptedEngine>();
        engine->perBuffer = {{{partial, false}}};
        engine->atEnd = {{QStringLiteral("done"), true}};
        engine->gate = gate;
        engine->onlyTheEnd = true;
        return NBTest::scriptedSpeech(format, std::move(engine));
    });
    // Uses the engine of the window, so the harness resolves the same modules and shares its
    // scene.
    QQmlComponent component(qmlEngine(window.window()->contentItem()));
    component.setData(R"(
        import QtQuick
        import Nembra.App
        import Nembra.Voice
        Rectangle {
            required property VoiceInput voice
            readonly property color muted: AppPalette.muted
            readonly property color primary: AppPalette.primaryText
            anchors.fill: parent
            z: 1000
            color: AppPalette.surface
            VoicePanel { voice: parent.voice; x: 20; y: 700; width: 700 }
        })", QUrl(QStringLiteral("qrc:/tests/VoicePanelHarness.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    auto* harness = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("voice"), QVariant::fromValue(&voice)}}));
    ASSERT_TRUE(harness);
    // Without a visual parent in the window's scene the item would not be laid out or found there.
    // The high z in the harness puts it above the rest of the window.
    harness->setParentItem(window.window()->contentItem());
    const auto shown = [&](const char* name) {
        QQuickItem* item = window.find(QString::fromLatin1(name));
        return item && Window::shown(item);
    };
    const auto property = [&](const char* name, const char* key) { return window.find(QString::fromLatin1(name))->property(key); };

    // The rows are successive steps of one recorder and not independent cases: each begins in the
    // phase the row before left behind, so their order matters.
    struct Row {
        const char* name;
        std::function<void()> step;
        QStringList shownItems;
        QString status;
    };
    // Every name is compared with the row's list, so an item that wrongly stays visible fails just
    // as a missing one does.
    const QStringList all{"voiceCancel", "voiceBusy", "voiceStatus", "voiceTranscript", "voiceFailure", "voiceElapsed",
                          "voiceLevels", "voiceStop", "voiceSend", "voiceInsert"};
    const std::vector<Row> table{
        {"recording, nothing heard", [&] {
             // No cloud service is passed, which selects the on-device engine scripted above.
             NBTest::waitFor(voice.start(std::nullopt, SpeechLanguage::En));
             input->play(std::vector<float>(2048, 0.0f));
         },
         {"voiceCancel", "voiceTranscript", "voiceElapsed", "voiceLevels", "voiceStop", "voiceSend"}, {}},
        {"transcribing", [&] { voice.stop(); }, {"voiceCancel", "voiceBusy", "voiceStatus"}, QStringLiteral("正在转写…")},
        {"failed without text", [&] {
             // Fifteen seconds pass on the fake clock while the engine is still held at the gate,
             // and the transcription gives up waiting. No partial text had come, so there is
             // nothing to insert.
             clock->advance(15'000);
             // The engine's late answer comes to a failed dictation and changes nothing.
             gate->open();
         }, {"voiceCancel", "voiceFailure"}, {}},
        {"authorizing", [&] {
             voice.cancel();
             // A cloud start waits for its probe, which is held.
             const NBCore::ServerAddress address(server.origin());
             // Not awaited, because the held probe would keep it from returning. A QCoro coroutine
             // runs from the call to its first suspension and carries on after its task object is
             // gone, so the phase is already authorizing when the row is checked.
             QCoro::Task<> probing = voice.start(
                 DashboardSpeech(LoginSession{NBCore::AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@a:hs")),
                                              std::nullopt},
                                 1),
                 SpeechLanguage::Zh);
         },
         {"voiceCancel", "voiceBusy", "voiceStatus"}, QStringLiteral("准备录音…")},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        row.step();
        QCoreApplication::processEvents();
        for (const QString& name : all)
            EXPECT_EQ(shown(name.toLatin1().constData()), row.shownItems.contains(name)) << name.toStdString();
        if (!row.status.isEmpty()) {
            EXPECT_EQ(property("voiceStatus", "text").toString(), row.status);
        }
    }
    // Cancelled before the probe is released, so that its late answer meets a dictation that has
    // already ended and cannot start a recording.
    voice.cancel();
    server.releaseHeld();

    // Listening in the muted colour, then the first words in the primary one; bars of 3 and 18 points.
    partial = QStringLiteral("first words");
    NBTest::waitFor(voice.start(std::nullopt, SpeechLanguage::En));
    EXPECT_EQ(property("voiceTranscript", "text").toString(), QStringLiteral("正在聆听…"));
    EXPECT_EQ(property("voiceTranscript", "color").value<QColor>(), harness->property("muted").value<QColor>());
    std::vector<float> loud(2048, 0.0f);
    // One full-scale sample among 2047 silent ones is enough for the newest bar to reach 18
    // points.
    loud[0] = 1.0f;
    ASSERT_TRUE(input->play(loud));
    ASSERT_TRUE(waitUntil([&] { return property("voiceTranscript", "text").toString() == partial; }));
    EXPECT_EQ(property("voiceTranscript", "color").value<QColor>(), harness->property("primary").value<QColor>());
    QCoreApplication::processEvents();
    QList<QQuickItem*> bars = window.find(QStringLiteral("voiceLevels"))->childItems();
    bars.removeIf([](const QQuickItem* item) { return item->width() != 2; }); // the repeater
    ASSERT_EQ(bars.size(), 10);
    // One buffer has been played, so the first bar still stands at its resting height and the last
    // shows the new level: levels come in at the right end.
    EXPECT_DOUBLE_EQ(bars[0]->height(), 3.0);
    EXPECT_DOUBLE_EQ(bars[9]->height(), 18.0);
    // The elapsed time follows the injected clock: 7000 ms read as 0:07 without any real waiting.
    clock->advance(7'000);
    EXPECT_EQ(property("voiceElapsed", "text").toString(), QStringLiteral("0:07"));
    voice.cancel();
    // Removes the panel and its bindings before the recorder they refer to leaves the scope.
    delete harness;
}
