#include "Nembra/Requests/ClockWait.h"

#include <QCoro/QCoroSignal>

namespace Nembra {

namespace {

// Rings at the deadline or when the token is cancelled, whichever comes first.
class Alarm : public QObject {
    Q_OBJECT
signals:
    void rang();
};

} // namespace

QCoro::Task<bool> wait(std::shared_ptr<Clock> clock, std::shared_ptr<ConnectionToken> token, std::chrono::milliseconds duration)
{
    if (token->cancelled())
        co_return false;
    Alarm alarm;
    QObject::connect(token.get(), &ConnectionToken::cancelledChanged, &alarm, &Alarm::rang);
    const std::unique_ptr<QObject> timer = clock->singleShot(clock->now().addMSecs(duration.count()), [&alarm] { emit alarm.rang(); });
    co_await qCoro(&alarm, &Alarm::rang);
    co_return !token->cancelled();
}

} // namespace Nembra

#include "ClockWait.moc"
