#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

namespace Nembra {

// The time of day and the timers that wait for it, so that tests can move time on by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Calls `action` once at `deadline`, unless `context` is gone by then.
    virtual void at(const QDateTime& deadline, QObject* context, std::function<void()> action) = 0;

    // The system's clock with real single-shot timers.
    static Clock& system();
};

} // namespace Nembra
