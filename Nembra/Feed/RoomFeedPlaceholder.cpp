// The least of the room feed that the sync code needs: its latest activity and the edits it cannot
// place. The room feed's own issue replaces it with the full projection.
#include "Nembra/Feed/RoomFeed.h"

namespace Nembra {

RoomFeed RoomFeed::build(const NBCore::ChatRoom& room, const QSet<QString>& agents)
{
    Q_UNUSED(agents);
    const QStringList roots = room.missingEditRoots();
    return RoomFeed{room.lastActivity(), QSet<QString>(roots.cbegin(), roots.cend())};
}

} // namespace Nembra
