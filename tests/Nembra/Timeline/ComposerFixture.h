#pragma once

// A composer over the sending fixture's group room, with a dictation and a window state the test drives.
#include "tests/Nembra/Sending/SendingFixture.h"

#include "Nembra/History/FocusState.h"
#include "Nembra/Timeline/ComposerModel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace NBComposerTest {

using Nembra::ComposerVoice;

// A dictation whose phase and transcript the test sets.
class FakeVoice final : public ComposerVoice {
public:
    Phase current = Phase::Idle;
    QString transcript;
    bool sendRequested = false;
    int cancels = 0;

    Phase phase() const override { return current; }
    QString text() const override { return transcript; }
    bool requestedSend() const override { return sendRequested; }
    void cancel() override
    {
        ++cancels;
        set(Phase::Idle, {});
    }
    void stop(bool send) override
    {
        if (current != Phase::Recording)
            return;
        sendRequested = send;
        set(Phase::Transcribing, transcript);
    }
    void reset() override
    {
        sendRequested = false;
        set(Phase::Idle, {});
    }
    void set(Phase phase, QString text)
    {
        transcript = std::move(text);
        if (phase == current)
            return;
        current = phase;
        emit phaseChanged();
    }
};

struct FakeFocus final : Nembra::FocusState {
    ApplicationState state = ApplicationState::Active;
    ApplicationState applicationState() const override { return state; }
    bool hasKeyWindow() const override { return state == ApplicationState::Active; }
    void set(ApplicationState next)
    {
        state = next;
        emit stateChanged();
    }
};

class ComposerTest : public ::testing::Test, protected NBTest::SendingFixture {
protected:
    ComposerTest()
    {
        workspace->setFocusState(focus);
        workspace->setSelected(room);
        make();
    }

    // A new composer of the room, as a thread change or a room switch makes one.
    void make(const QString& in = room, bool assistant = false)
    {
        auto owned = std::make_unique<FakeVoice>();
        voice = owned.get();
        composer = std::make_unique<Nembra::ComposerModel>(workspace.get(), in, assistant, std::move(owned));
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
    FakeVoice* voice = nullptr;
    std::unique_ptr<Nembra::ComposerModel> composer;
};

} // namespace NBComposerTest
