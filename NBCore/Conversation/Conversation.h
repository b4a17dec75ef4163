#pragma once

#include "NBCore/Conversation/ConversationRow.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

class ChatRoom;

// The room's conversation rows, oldest first: one row per message that stands by itself, with run
// ends, approval and question updates, execution records, tool steps, progress notices taken over by
// a reply and file notices folded into the rows they update. Without a thread the whole room takes
// part; with one, its root and its replies.
QList<ConversationRow> conversation(const ChatRoom& room, const QSet<QString>& agents,
                                    const std::optional<QString>& thread = std::nullopt);

// The id of the first conversation row after the user's read marker.
std::optional<QString> firstUnreadRow(const ChatRoom& room, const QSet<QString>& agents);

} // namespace NBCore
