#pragma once

#include <QString>

namespace Nembra {

// A request to open a room at one event.
struct InboxJump {
    QString room;
    QString event;

    bool operator==(const InboxJump&) const = default;
};

} // namespace Nembra
