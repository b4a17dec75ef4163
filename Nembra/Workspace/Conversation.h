#pragma once

#include <QString>

namespace Nembra {

// One entry of the room list.
struct Conversation {
    QString id;
    QString title;
    QString subtitle;
    // An assistant chat (a team's or the platform's), as opposed to group and other rooms.
    bool assistant = false;

    bool operator==(const Conversation&) const = default;
};

} // namespace Nembra
