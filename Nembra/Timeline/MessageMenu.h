#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

namespace Nembra {

// What one bubble's context menu is built from, as of the moment it opens.
struct MessageMenuInputs {
    bool soleAssistant = false;
    bool own = false;
    bool canWrite = false;
    bool canRedact = false;
    bool searching = false;
    // The room's draft: editing a message, carrying an attachment, on a thread.
    bool draftEditing = false;
    bool draftFile = false;
    bool draftThread = false;
    // A send of the room is in flight.
    bool sending = false;
    // The room holds the message's event, of type "m.room.message".
    bool storedMessage = false;
    NBCore::JSONObject content = {};
    double timestamp = 0;
};

struct MessageMenuEntry {
    // "date" (inert), "copy", "locate", "quote", "thread", "edit" or "retract".
    QString action;
    QString text;
    // An action that cannot be undone, drawn in the danger colour.
    bool destructive = false;

    bool operator==(const MessageMenuEntry&) const = default;
};

// The entries in their order, each only under its condition.
QList<MessageMenuEntry> messageMenu(const MessageMenuInputs& in);

} // namespace Nembra
