#include "Nembra/Feed/RoomDetails.h"

namespace Nembra {

namespace {

bool isRoomDetail(const QString& type)
{
    return type == u"m.room.avatar" || type == u"m.room.member" || type == u"m.room.power_levels"
        || type == u"dez.udizir.session_receipt" || type == u"dez.udizir.group_control_ack";
}

} // namespace

void retainRoomDetails(NBCore::ChatRoom& room, const QList<NBCore::MatrixEvent>& events)
{
    bool added = false;
    for (const NBCore::MatrixEvent& event : events) {
        if (!event.event_id || !isRoomDetail(event.type) || room.events().contains(*event.event_id))
            continue;
        room.insertEvent(event);
        added = true;
    }
    // Storing an event drops the room's cached message list; build it again once.
    if (added)
        room.ingest({});
}

} // namespace Nembra
