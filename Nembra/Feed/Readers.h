#pragma once

#include <QString>

#include <optional>

namespace Nembra {

// One row of a message's read-status list.
struct MessageReader {
    QString id;
    // The audience's display name, else the user id.
    QString name;
    bool read = false;

    bool operator==(const MessageReader&) const = default;
};

// What became of a supplement sent to one group run.
enum class SupplementStatus { Waiting, Accepted, Rejected, Ended };

// The user-facing label; the lookup accepts exactly these labels.
QString supplementStatusText(SupplementStatus status);
std::optional<SupplementStatus> supplementStatus(QStringView label);

} // namespace Nembra
