#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/Workspace/Decision.h"

#include <QString>

#include <optional>

namespace Nembra {

// One line of the inbox: a decision that waits on the user, or a notice for them (a mention or a
// reminder), about one message of a room.
struct InboxEntry {
    QString room;
    NBCore::ChatMessage message;
    std::optional<Decision> decision;
    bool unread = false;
    QString title;
    QString detail;

    // The decision's key, else the room and the message id.
    QString id() const { return decision ? decision->key() : room + u'/' + message.id(); }
    bool pending() const { return decision.has_value(); }
    std::optional<double> deadline() const { return decision ? decision->deadline() : std::nullopt; }

    bool operator==(const InboxEntry&) const = default;
};

} // namespace Nembra
