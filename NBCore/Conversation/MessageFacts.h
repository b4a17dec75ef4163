#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

namespace NBCore {

// What the room projections read of one message several times, read once: key lookups in message
// content are their main cost.
struct MessageFacts {
    std::optional<QString> run;
    QList<JSONObject> blocks;
    std::optional<JSONObject> record; // the execution object
    bool attached = false;

    explicit MessageFacts(const ChatMessage& message);

    // The run id exists and is not empty.
    bool hasRun() const { return run && !run->isEmpty(); }
};

} // namespace NBCore
