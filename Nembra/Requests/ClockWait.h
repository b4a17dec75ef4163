#pragma once

#include "Nembra/Requests/Clock.h"
#include "Nembra/Requests/ConnectionToken.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace Nembra {

// Waits on the clock; a cancellation of the token ends the wait at once. False when the wait was cut
// short or the token was already cancelled.
QCoro::Task<bool> wait(std::shared_ptr<Clock> clock, std::shared_ptr<ConnectionToken> token, std::chrono::milliseconds duration);

} // namespace Nembra
