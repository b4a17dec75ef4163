#pragma once

#include "NBCore/Conversation/MessageFacts.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

class ChatRoom;

struct VisibleMessages {
    QList<ChatMessage> messages; // oldest first
    // For each shown message that stands for streamed answer segments: the ids and latest ids of those
    // segments.
    QHash<QString, QSet<QString>> sources;
};

// The messages a conversation shows: hidden notices left out, one message per run state and tool call,
// streamed answer segments folded into one message.
VisibleMessages visibleMessages(const ChatRoom& room, bool mergeTools);
QList<ChatMessage> timeline(const ChatRoom& room);
// The newest shown message that stands as the room's latest.
std::optional<ChatMessage> lastDisplayMessage(const ChatRoom& room);

// The visible messages with the facts of each shown message, for the conversation builder.
struct VisibleProjection {
    VisibleMessages visible;
    QList<MessageFacts> facts; // one per shown message
};
VisibleProjection projectVisibleMessages(const ChatRoom& room, bool mergeTools);

// A string as itself; any other value as indented JSON with sorted keys.
QString displayText(const JSONValue& value);

} // namespace NBCore
