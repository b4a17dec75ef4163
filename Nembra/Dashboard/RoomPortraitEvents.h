#pragma once

#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"

#include <QHash>
#include <QString>

#include <optional>

namespace Nembra {

// The newest membership event of every user and the newest room-picture state event of one room,
// read once per change of the room's events rather than for every face.
struct RoomPortraitEvents {
    QHash<QString, NBCore::MatrixEvent> members;
    std::optional<NBCore::MatrixEvent> avatar;

    static RoomPortraitEvents of(const NBCore::ChatRoom& room);
    // The member's picture URI, when their newest membership event names one as a string.
    std::optional<QString> memberPicture(const QString& user) const;
};

// The index of each room, rebuilt only when the room's state events changed since it was read.
class RoomPortraitIndex {
public:
    const RoomPortraitEvents& of(const NBCore::ChatRoom& room) const;
    void clear() { m_rooms.clear(); }

private:
    struct Entry {
        quint64 stateEventsRevision;
        RoomPortraitEvents index;
    };
    mutable QHash<QString, Entry> m_rooms;
};

} // namespace Nembra
