#include "Nembra/Workspace/Clock.h"

#include <QTimer>

#include <limits>

namespace Nembra {

namespace {

// A timer at a wall-clock time. QTimer counts at most about 24 days: a later deadline is reached in
// steps, and each step measures again what is left.
class DeadlineTimer : public QObject {
public:
    DeadlineTimer(const QDateTime& deadline, std::function<void()> fire) : m_deadline(deadline), m_fire(std::move(fire))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &DeadlineTimer::check);
        arm();
    }

private:
    void arm()
    {
        const qint64 left = QDateTime::currentDateTime().msecsTo(m_deadline);
        m_timer.start(int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())));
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
