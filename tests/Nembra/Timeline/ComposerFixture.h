#pragma once

// A composer over the sending fixture's group room, with a microphone, a scripted recogniser and a window
// state the test drives.
#include "tests/Nembra/Sending/SendingFixture.h"

#include "Nembra/Timeline/ComposerModel.h"
#include "tests/Support/FakeAudioInput.h"
#include "tests/Support/FakeFocus.h"
#include "tests/Support/ScriptedSpeech.h"

#include <QTest>

#include <gtest/gtest.h>

namespace NBComposerTest {

using NBTest::FakeFocus;

class ComposerTest : public ::testing::Test, protected NBTest::SendingFixture {
protected:
    ComposerTest()
    {
        Nembra::AudioInput::useMaker([input = input] { return input; });
        workspace->setFocusState(focus);
        workspace->setSelected(room);
        make();
    }
    ~ComposerTest() override
    {
        gate->open();
        composer.reset();
    }

    // A new composer of the room, as a thread change or a room switch makes one.
    void make(const QString& in = room, bool assistant = false)
    {
        composer = std::make_unique<Nembra::ComposerModel>(workspace.get(), in, assistant);
        voice = composer->voice();
        // The recogniser hears `heard` while audio comes and gives `transcript` at the end.
        voice->setLocalSpeech([this](const Nembra::AudioFormat& format, Nembra::SpeechLanguage) {
            auto engine = std::make_unique<NBTest::ScriptedEngine>();
            engine->perBuffer = {{{heard, false}}};
            engine->atEnd = {{transcript, true}};
            if (stall) {
                engine->gate = gate;
                engine->onlyTheEnd = true;
            }
            return NBTest::scriptedSpeech(format, std::move(engine));
        });
    }

    using Stage = Nembra::VoiceSession::Stage;
    Stage stage() const { return voice->session().stage(); }
    // The microphone button: the composer prepares, the recorder starts, and the user speaks.
    void speak()
    {
        composer->voiceSettings()->startRecording();
        ASSERT_EQ(stage(), Stage::Recording);
        ASSERT_TRUE(input->play(std::vector<float>(4096, 0.3f)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return voice->text() == heard; }, 5000));
    }
    // Stops the recording (with "发送" or without) and waits until the transcript is taken or dropped.
    void finish(bool send)
    {
        voice->stop(send);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == Stage::Idle; }, 5000));
    }

    // A run of the agent; a group run by default, taking supplements unless told otherwise.
    static Nembra::Execution execution(const QString& id, bool group = true, bool steer = true,
                                       const QString& who = agent)
    {
        QStringList capabilities;
        if (steer)
            capabilities.append(group ? QStringLiteral("group_steer") : QStringLiteral("steer"));
        return Nembra::Execution{.id = id, .agent = who, .group = group, .capabilities = capabilities,
                                 .messageRunID = group ? QStringLiteral("m-") + id : QString()};
    }

    // A new workspace and composer over the same deployment.
    void renew()
    {
        composer.reset();
        makeWorkspace();
        workspace->setFocusState(focus);
        workspace->setSelected(room);
        make();
    }

    void type(const QString& body) { composer->setText(body); }
    // Lets queued turns run: a submitted send starts on the next one.
    static void settle(const std::function<bool()>& done = [] { return false; }, int milliseconds = 300)
    {
        (void)QTest::qWaitFor(done, milliseconds);
    }

    std::shared_ptr<FakeFocus> focus = std::make_shared<FakeFocus>();
    std::shared_ptr<NBTest::FakeAudioInput> input = std::make_shared<NBTest::FakeAudioInput>();
    QString heard = QStringLiteral("听到");
    QString transcript = QStringLiteral("听到的");
    // The recogniser's end waits at the gate until the test opens it.
    bool stall = false;
    std::shared_ptr<NBTest::Gate> gate = std::make_shared<NBTest::Gate>();
    Nembra::VoiceInput* voice = nullptr;
    std::unique_ptr<Nembra::ComposerModel> composer;
};

} // namespace NBComposerTest
