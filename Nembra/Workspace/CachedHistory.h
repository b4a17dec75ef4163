#pragma once

#include "NBCore/Matrix/ChatRoom.h"

#include <QHash>
#include <QString>

#include <optional>

namespace Nembra {

// The disk snapshot of one room's recent history.
struct CachedHistory {
    QString roomID;
    // The room's latest event when the snapshot was cut; a live room must hold it for a merge.
    QString latest;
    // The events of the kept messages with their edits, and every redaction of the room.
    QHash<QString, NBCore::MatrixEvent> events;
    // History cursors of the kept messages.
    QHash<QString, QString> cursors;
    std::optional<QString> previous;
    bool exhausted = false;
    // Set when the room's visibility depended on the controller's directory; never written as false.
    std::optional<bool> requiresDirectory;

    // An event that does not decode is left out, the rest of the snapshot kept.
    static CachedHistory fromJSON(const NBCore::JSONObject& object);
    // Parses and decodes a file's bytes, each event read on its own; throws DecodeError.
    static CachedHistory parse(QByteArrayView json);
    NBCore::JSONObject toJSON() const;
};

namespace RoomHistory {

// The messages a snapshot keeps, and a trimmed room keeps in memory.
constexpr qsizetype cacheLimit = 1000;

// The room's snapshot; none for an encrypted room, a room without messages, or a cut history without
// any cursor to continue from.
std::optional<CachedHistory> cachedHistory(const NBCore::ChatRoom& room);
// Merges a snapshot into the live room when the room reaches back to the snapshot's latest event.
void restoreHistory(NBCore::ChatRoom& room, const CachedHistory& cached);
// Cuts the room's history in memory down to its snapshot when it holds more than cacheLimit messages.
void trimHistory(NBCore::ChatRoom& room);

} // namespace RoomHistory

} // namespace Nembra
