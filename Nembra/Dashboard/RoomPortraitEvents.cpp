/*
 * Reduces a room's events to the state events its avatars need and keeps one such index per room
 * id. RoomPortraitIndex::of compares the stored revision with the room's and rebuilds the index
 * through RoomPortraitEvents::of when they differ.
 */
#include "Nembra/Dashboard/RoomPortraitEvents.h"

namespace Nembra {

namespace {

// Among equal times the earlier found stays: any one of them will do.
void keepNewest(std::optional<NBCore::MatrixEvent>& kept, const NBCore::MatrixEvent& event)
{
    if (!kept || event.timestamp() > kept->timestamp())
        kept = event;
}

} // namespace

RoomPortraitEvents RoomPortraitEvents::of(const NBCore::ChatRoom& room)
{
    RoomPortraitEvents index;
    for (const NBCore::MatrixEvent& event : room.events()) {
        // A timeline event of these types is a message any member may send: only state counts.
        const std::optional<QString>& stateKey = event.state_key();
        if (!stateKey)
            continue;
        if (event.type() == u"m.room.member") {
            // Events may come in any order, so the timestamp decides, not the position.
            auto found = index.members.find(*stateKey);
            if (found == index.members.end())
                index.members.insert(*stateKey, event);
            else if (event.timestamp() > found->timestamp())
                *found = event;
        } else if (event.type() == u"m.room.avatar") {
            keepNewest(index.avatar, event);
        }
    }
    return index;
}

std::optional<QString> RoomPortraitEvents::memberPicture(const QString& user) const
{
    const auto found = members.constFind(user);
    if (found == members.constEnd())
        return std::nullopt;
    // Older events are not consulted, so a picture missing from the newest one stays missing.
    const QString* picture = found->contentText(u"avatar_url");
    return picture ? std::optional(*picture) : std::nullopt;
}

// The reference points into `m_rooms`; a later call that inserts, or clear(), can invalidate it,
// so don't keep it.
const RoomPortraitEvents& RoomPortraitIndex::of(const NBCore::ChatRoom& room) const
{
    auto found = m_rooms.find(room.id());
    if (found == m_rooms.end() || found->stateEventsRevision != room.stateEventsRevision())
        found = m_rooms.insert(room.id(), Entry{room.stateEventsRevision(), RoomPortraitEvents::of(room)});
    return found->index;
}

} // namespace Nembra
