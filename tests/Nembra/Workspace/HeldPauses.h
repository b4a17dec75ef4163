#pragma once

#include "Nembra/Workspace/Workspace.h"

#include <QList>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace NBTest {

// The connection's pauses without a clock: each one is recorded and lasts until the test ends it or the
// connection's token is cancelled. Must outlive the connections that use it.
class HeldPauses {
public:
    Nembra::Workspace::Pause function()
    {
        return [this](Nembra::Workspace::Token token, std::chrono::milliseconds duration) {
            return wait(std::move(token), duration);
        };
    }

    // Every pause asked for so far, in order.
    const QList<std::chrono::milliseconds>& asked() const { return m_asked; }
    // How many pauses of this length are waiting.
    qsizetype waiting(std::chrono::milliseconds duration) const
    {
        return std::count_if(m_waiting.cbegin(), m_waiting.cend(), [&](const Waiting& w) { return w.duration == duration; });
    }
    // Ends the oldest waiting pause of this length as if its time had passed; false when none waits.
    bool end(std::chrono::milliseconds duration)
    {
        const auto found =
            std::find_if(m_waiting.cbegin(), m_waiting.cend(), [&](const Waiting& w) { return w.duration == duration; });
        if (found == m_waiting.cend())
            return false;
        found->timer->start(0);
        return true;
    }

private:
    struct Waiting {
        std::chrono::milliseconds duration;
        QTimer* timer;
    };

    QCoro::Task<bool> wait(Nembra::Workspace::Token token, std::chrono::milliseconds duration)
    {
        m_asked.append(duration);
        if (token->cancelled())
            co_return false;
        // Armed far beyond any test, so that only end() or a cancellation lets it fire.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(token.get(), &Nembra::ConnectionToken::cancelledChanged, &timer, [&timer] { timer.start(0); });
        m_waiting.append(Waiting{duration, &timer});
        timer.start(std::chrono::hours(24));
        co_await &timer;
        m_waiting.removeIf([&](const Waiting& w) { return w.timer == &timer; });
        co_return !token->cancelled();
    }

    QList<std::chrono::milliseconds> m_asked;
    QList<Waiting> m_waiting;
};

} // namespace NBTest
