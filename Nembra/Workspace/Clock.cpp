#include "Nembra/Workspace/Clock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <limits>

namespace Nembra {

namespace {

// A timer at a wall-clock time. It waits on CLOCK_BOOTTIME, which goes on counting while the computer
// sleeps (Qt's timers stop then and would fire late by the time asleep); without it, on a QTimer. Each
// wake-up measures again what is left, so that a wall clock set back is waited for, and a wait longer
// than a timer can hold is made in steps.
class DeadlineTimer : public QObject {
public:
    DeadlineTimer(const QDateTime& deadline, std::function<void()> fire) : m_deadline(deadline), m_fire(std::move(fire))
    {
        m_descriptor = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_descriptor >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
                quint64 expirations = 0;
                [[maybe_unused]] const ssize_t read = ::read(m_descriptor, &expirations, sizeof expirations);
                check();
            });
        } else {
            m_timer.setSingleShot(true);
            m_timer.setTimerType(Qt::PreciseTimer);
            connect(&m_timer, &QTimer::timeout, this, &DeadlineTimer::check);
        }
        arm();
    }
    ~DeadlineTimer() override
    {
        m_notifier.reset();
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

private:
    void arm()
    {
        const qint64 left = std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(m_deadline), 0, std::numeric_limits<int>::max());
        if (m_descriptor < 0)
            return m_timer.start(int(left));
        itimerspec spec{};
        // A zero value would disarm the timer: a deadline that has passed fires on the next turn.
        spec.it_value.tv_sec = time_t(left / 1000);
        spec.it_value.tv_nsec = long(left % 1000) * 1'000'000 + (left == 0 ? 1 : 0);
        timerfd_settime(m_descriptor, 0, &spec, nullptr);
    }
    void check()
    {
        if (QDateTime::currentDateTime() < m_deadline)
            return arm();
        if (auto fire = std::exchange(m_fire, nullptr))
            fire();
    }

    QDateTime m_deadline;
    std::function<void()> m_fire;
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<QObject> singleShot(const QDateTime& deadline, std::function<void()> fire) override
    {
        return std::make_unique<DeadlineTimer>(deadline, std::move(fire));
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace Nembra
