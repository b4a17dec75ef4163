#pragma once

#include <QString>

#include <optional>

namespace NBCore {

// How one addressed agent run answered a supplement.
struct SupplementReceipt {
    struct Status {
        enum class Kind { Unconfirmed, Accepted, Rejected };
        Kind kind = Kind::Unconfirmed;
        // The reason a rejection gave, if any.
        std::optional<QString> reason = std::nullopt;

        static Status unconfirmed() { return {Kind::Unconfirmed}; }
        static Status accepted() { return {Kind::Accepted}; }
        static Status rejected(const std::optional<QString>& reason) { return {Kind::Rejected, reason}; }
        bool operator==(const Status&) const = default;
    };

    // The target agent's user id.
    QString id;
    Status status;
    // The acknowledgement that decided the status; absent while unconfirmed.
    std::optional<QString> receiptID;
};

// One reader of a message.
struct MessageReader {
    QString id;
    QString name;
    bool read = false;
    // The session receipt or acknowledgement that supports the row; absent for read positions and audience rows.
    std::optional<QString> receiptID;
    // The row rests on an acceptance by the reader's run of this message as a supplement to that run alone.
    bool acceptedSupplement = false;
};

} // namespace NBCore
