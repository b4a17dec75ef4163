#pragma once

#include "Nembra/Requests/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// Marks the room read once the user has really reached its end: the newest message must stay in view
// for 300 ms while the user looks at the main timeline with nothing over it. Leaving any of those within
// the wait cancels it.
class MarkReadScheduler {
public:
    static constexpr int waitMilliseconds = 300;

    struct Conditions {
        bool atEnd = false;
        // The application is active with a key window.
        bool focused = false;
        bool thread = false;
        bool panel = false;
        bool preview = false;
        bool searching = false;
        bool encrypted = false;
        bool gap = false;
        // The event a read receipt would name; none in a feed without one.
        std::optional<QString> receipt;
    };

    MarkReadScheduler(std::shared_ptr<Clock> clock, std::function<void(const QString&)> send)
        : m_clock(std::move(clock)), m_send(std::move(send))
    {
    }

    void update(const Conditions& now);
    bool waiting() const { return m_wait && !m_fired; }

private:
    std::shared_ptr<Clock> m_clock;
    std::function<void(const QString&)> m_send;
    std::unique_ptr<QObject> m_wait;
    bool m_fired = false;
    // The receipt that is waited for or was sent, until the conditions break.
    std::optional<QString> m_armed;
};

} // namespace Nembra
