#pragma once

#include "NBCore/Conversation/RunProcess.h"
#include "NBCore/JSON/JSONValue.h"

#include <QList>

#include <optional>

namespace NBCore {

class ChatMessage;

// One segment of a run message: a content block on its own, or a stretch of step blocks as a process.
struct RunSegment {
    qsizetype id = 0;              // position of the block that opened the segment
    JSONObject block;              // the content block; empty for a process segment
    std::optional<RunProcess> process;

    bool operator==(const RunSegment&) const = default;
};

// The message's run blocks cut into content segments and process segments, with recovered tool timing
// merged into the steps.
QList<RunSegment> segments(const ChatMessage& message);
// The same with the message's blocks already read.
QList<RunSegment> segments(const ChatMessage& message, const QList<JSONObject>& blocks);

} // namespace NBCore
