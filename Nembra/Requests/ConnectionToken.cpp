#include "Nembra/Requests/ConnectionToken.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace Nembra {

QCoro::Task<bool> pause(std::shared_ptr<ConnectionToken> token, std::chrono::milliseconds duration)
{
    if (token->cancelled())
        co_return false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // A cancellation lets the timer fire at once, which ends the wait.
    QObject::connect(token.get(), &ConnectionToken::cancelledChanged, &timer, [&timer] { timer.start(0); });
    timer.start(duration);
    co_await &timer;
    co_return !token->cancelled();
}

} // namespace Nembra
