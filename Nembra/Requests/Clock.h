#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace Nembra {

// The current time and timers at deadlines, for everything that waits on the wall clock; tests install
// one they move by hand. The system's timers go on counting while the computer sleeps.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Runs `fire` once on the calling (main) thread at `deadline`; on a later event-loop turn when the
    // deadline has passed. Destroying the returned object cancels it.
    virtual std::unique_ptr<QObject> singleShot(const QDateTime& deadline, std::function<void()> fire) = 0;
    static std::shared_ptr<Clock> system();
};

} // namespace Nembra
