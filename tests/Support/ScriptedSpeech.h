#pragma once

// An on-device engine that answers from a script, and can be made to stall until the test lets it go.
#include "Nembra/LocalSpeech/LocalSpeech.h"

#include <condition_variable>
#include <mutex>

namespace NBTest {

class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.wait(lock, [&] { return m_open; });
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

class ScriptedEngine : public Nembra::LocalSpeechEngine {
public:
    // The results of the first buffers, one list per buffer; later buffers give nothing.
    QList<QList<Result>> perBuffer;
    QList<Result> atEnd;
    // When set, the calls wait at it: every one, or only the end.
    std::shared_ptr<Gate> gate;
    bool onlyTheEnd = false;

    QList<Result> process(std::span<const qint16>) override
    {
        if (gate && !onlyTheEnd)
            gate->pass();
        return m_calls < perBuffer.size() ? perBuffer[m_calls++] : QList<Result>{};
    }
    QList<Result> finish() override
    {
        if (gate)
            gate->pass();
        return atEnd;
    }

private:
    qsizetype m_calls = 0;
};

inline std::unique_ptr<Nembra::LocalSpeech> scriptedSpeech(const Nembra::AudioFormat& format, std::unique_ptr<ScriptedEngine> engine)
{
    return std::make_unique<Nembra::LocalSpeech>(Nembra::SpeechResampler::make(format), std::move(engine));
}

} // namespace NBTest
