#include "Nembra/Workspace/Clock.h"

#include <QTimer>

namespace Nembra {

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void at(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        const qint64 wait = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(deadline));
        QTimer::singleShot(std::chrono::milliseconds(wait), context, std::move(action));
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace Nembra
