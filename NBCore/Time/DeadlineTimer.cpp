#include "NBCore/Time/DeadlineTimer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace NBCore {

DeadlineTimer::DeadlineTimer(const QDateTime& deadline, std::function<void()> fire)
    : m_deadline(deadline), m_fire(std::move(fire))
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

DeadlineTimer::~DeadlineTimer()
{
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void DeadlineTimer::arm()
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

void DeadlineTimer::check()
{
    if (QDateTime::currentDateTime() < m_deadline)
        return arm();
    if (auto fire = std::exchange(m_fire, nullptr))
        fire();
}

} // namespace NBCore
