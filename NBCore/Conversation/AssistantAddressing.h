#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace NBCore {

class ChatMessage;
class ChatRoom;
struct MatrixState;

// Whether the room shows read status in its group form: never in an assistant chat, always with more
// than two members, otherwise unless the room is a direct chat.
bool usesGroupReadStatus(const MatrixState& state, const QString& roomID, bool assistant);

// In a two-party assistant chat, the other party, whose leading mention says nothing.
std::optional<QString> redundantAssistantRecipient(const ChatMessage& message, const std::optional<QString>& user,
                                                   const std::optional<QString>& peer);
// The text without the recipient's leading mention, when the message mentions the recipient.
QString hidingAssistantAddress(const ChatMessage& message, const QString& text,
                               const std::optional<QString>& recipient);

// The user's last message when it is a text that an agent has read and not yet answered.
std::optional<ChatMessage> awaitingAssistantReply(const ChatRoom& room, const QList<ChatMessage>& shown,
                                                  const QString& user, const QSet<QString>& agents);

// A point in time with the sub-millisecond precision of protocol timestamps.
using ProtocolTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
// 30 seconds after the message's server time: how long the waiting indicator shows.
ProtocolTime assistantWaitDeadline(const ChatMessage& message);

} // namespace NBCore
