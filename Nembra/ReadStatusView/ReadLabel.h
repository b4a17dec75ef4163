#pragma once

#include "Nembra/Feed/ReadPositions.h"
#include "Nembra/Feed/Readers.h"

#include <QList>
#include <QSet>
#include <QString>

namespace NBCore {
class ChatMessage;
class ChatRoom;
} // namespace NBCore

namespace Nembra {

class RoomFeed;

// The read line under one of the user's messages.
struct ReadLabel {
    // "已发送", "已读", "未读", "已读 r/t", "已读 r" in a group room, or a supplement's state.
    QString text;
    // Drawn in the pending colour: a supplement that was rejected or came too late.
    bool pending = false;
    // A button that opens the readers.
    bool interactive = false;
    // The expected readers in the feed's order.
    QList<MessageReader> readers;

    bool operator==(const ReadLabel&) const = default;
};

ReadLabel readLabel(const RoomFeed& feed, const NBCore::ChatRoom& room, const NBCore::ChatMessage& message,
                    const ReadPositions& positions, const QSet<QString>& agents, const QSet<QString>& humans,
                    bool group);

// Readers who have read first, then the others, each in the order given.
QList<MessageReader> readFirst(const QList<MessageReader>& readers);

// The height of the readers list in the popover: 32 points a row, scrolling beyond 256.
int readersListHeight(qsizetype readers);

} // namespace Nembra
