#pragma once

#include "Nembra/Workspace/Draft.h"

#include <QObject>

namespace Nembra {

// The dictation of one composer, as the composer sees it: one session at a time, moving through its
// phases. The voice controls supply the real one; until they do, a composer dictates nothing.
class ComposerVoice : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)

public:
    enum class Phase { Idle, Recording, Failed, Authorizing, Transcribing, Ready };
    Q_ENUM(Phase)

    using QObject::QObject;

    virtual Phase phase() const = 0;
    // The transcript so far.
    virtual QString text() const = 0;
    // The user asked to send when the recording stopped.
    virtual bool requestedSend() const = 0;
    // Abandons the dictation; the session is idle again. Safe when idle.
    virtual void cancel() = 0;
    // Only while recording: stops and transcribes; `send` is remembered as the request to send.
    virtual void stop(bool send) = 0;
    // The transcript was taken into a draft: a new idle session.
    virtual void reset() = 0;

    bool canInsert() const { return (phase() == Phase::Failed || phase() == Phase::Ready) && !text().isEmpty(); }
    // While this holds, the draft may not be sent.
    bool holdsSend() const
    {
        if (phase() == Phase::Idle)
            return false;
        return phase() == Phase::Failed ? canInsert() : true;
    }
    bool shouldSend() const { return requestedSend() && phase() == Phase::Ready && canInsert(); }
    // Appends the transcript on a line of its own, gives the draft a new transaction and ends the session;
    // nothing when there is nothing to insert.
    void insert(Draft& draft);

signals:
    void phaseChanged();
};

// The dictation of a composer without voice controls: always idle.
class SilentVoice final : public ComposerVoice {
    Q_OBJECT

public:
    using ComposerVoice::ComposerVoice;
    Phase phase() const override { return Phase::Idle; }
    QString text() const override { return {}; }
    bool requestedSend() const override { return false; }
    void cancel() override {}
    void stop(bool) override {}
    void reset() override {}
};

} // namespace Nembra
