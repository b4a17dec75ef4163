#pragma once

#include <QString>

#include <optional>

namespace NBCore {

// The transaction id of a group-control send: "nembra_group_" and the explicit id unchanged, else the
// base id without dashes in lower case. Both the sender and the recogniser of its echo use it.
QString groupTransactionID(const QString& base, const std::optional<QString>& explicitID = std::nullopt);

} // namespace NBCore
