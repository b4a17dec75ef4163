#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Models/AccountSession.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace Nembra {

// What the controller reports of a cancellation.
enum class CancellationProjection { Pending, Applied };

QString rawValue(CancellationProjection projection);
std::optional<CancellationProjection> cancellationProjection(const QString& rawValue);
// The notice shown after the cancellation.
QString description(CancellationProjection projection);

// Thrown when the cancellation was called off before anything was posted.
struct CancellationAbandoned : std::exception {
    const char* what() const noexcept override { return "the cancellation was called off"; }
};

// Cancels a main task or a workflow node with the trimmed reason and returns what the controller
// confirmed. A blank reason, a task that cannot be cancelled, a node meta that names another task,
// project or team, and every reply that does not confirm fail with APIError::invalidResponse. `cancel`
// is checked once, right before the request that cancels; a cancelled token throws
// CancellationAbandoned and posts nothing.
QCoro::Task<CancellationProjection> cancelTask(NBCore::APIClient& api, NBCore::AccountSession account,
                                               WorkItemRecord task, QString reason,
                                               std::shared_ptr<ConnectionToken> cancel = nullptr);

} // namespace Nembra
