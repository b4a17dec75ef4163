#pragma once

#include <QString>

#include <optional>

namespace NBCore {

class ChatMessage;

// A request for a credential that a Manager names in its message by a line
// "[secure_input:<32 lower-case hex digits>]". It carries only the id; what is asked for comes from the
// controller's ticket.
struct SecureInputMarker {
    QString id;
    // The text without the marker line, the blank line before it and the request details; trimmed.
    QString message;
    // The trimmed text after a "安全输入请求" heading line, when there is any.
    std::optional<QString> requestDetails;

    // The one marker of a text under the placement rules, or nothing.
    static std::optional<SecureInputMarker> read(const QString& text);
    // The marker of a finished, plain message that the Manager (not the user) sent, or nothing.
    static std::optional<SecureInputMarker> read(const ChatMessage& message, const QString& manager, const QString& user);

    bool operator==(const SecureInputMarker&) const = default;
};

} // namespace NBCore
