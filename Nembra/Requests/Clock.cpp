/*
 * Supplies the wall clock that runs on real time, with the time taken from Qt and each deadline
 * handed to a DeadlineTimer.
 */
#include "Nembra/Requests/Clock.h"

#include "NBCore/Time/DeadlineTimer.h"

namespace Nembra {

namespace {

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<QObject> singleShot(const QDateTime& deadline, std::function<void()> fire) override
    {
        return std::make_unique<NBCore::DeadlineTimer>(deadline, std::move(fire));
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    // Built on the first call, then shared by later callers.
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace Nembra
