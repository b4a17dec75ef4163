/*
 * Walks a message's blocks once, in order, and cuts them into segments. Neighbouring step blocks
 * gather in one RunProcess, which merges updates by step id; other blocks stand alone and so
 * separate the processes around them. End blocks set the status of the processes collected so far.
 */
#include "NBCore/Conversation/RunSegment.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Matrix/ChatMessage.h"

namespace NBCore {

namespace {

bool isStepBlock(const QString& type, const JSONObject* payload)
{
    if (type == u"thinking" || type == u"tool_call")
        return true;
    // A card counts as a step only if its payload is a tool call or names a tool.
    if (type != u"card" || !payload)
        return false;
    return payload->string(u"type") == u"tool_call" || payload->string(u"tool_name");
}

} // namespace

QList<RunSegment> segments(const ChatMessage& message)
{
    return segments(message, message.blocks());
}

QList<RunSegment> segments(const ChatMessage& message, const QList<JSONObject>& blocks)
{
    QList<RunSegment> result;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const JSONObject& block = blocks.at(i);
        if (const std::optional<RunEnd> end = runEnd(block)) {
            const QString status = runEndStatus(*end);
            for (RunSegment& segment : result) {
                if (segment.process)
                    segment.process->status = status;
            }
            // A completed or quiet end leaves no segment. Other ends go on and become a content
            // segment, which also closes the open process.
            if (status == u"completed")
                continue;
        }
        const QString type = block.string(u"type").value_or(QString());
        const JSONValue* payloadValue = block.find(u"payload");
        const JSONObject* payload = payloadValue ? payloadValue->objectPtr() : nullptr;
        if (!isStepBlock(type, payload)) {
            result.append(RunSegment{i, block, std::nullopt});
            continue;
        }
        // Payload members win over the block's, and recovered timing wins over both.
        JSONObject data = block;
        if (payload)
            mergeObject(data, *payload);
        const QString callID = data.string(u"tool_call_id").value_or(QString());
        if (const auto timing = message.recoveredTiming().constFind(int(i)); timing != message.recoveredTiming().cend())
            mergeObject(data, *timing);
        // Blocks sharing a call id become one step within a process, while thinking and calls
        // without an id get one step per block position.
        const QString stepID = callID.isEmpty() || type == u"thinking"
            ? QStringLiteral("event:") + message.id() + u':' + QString::number(i)
            : QStringLiteral("call:") + callID;
        if (result.isEmpty() || !result.constLast().process)
            result.append(RunSegment{i, JSONObject(), RunProcess()});
        result.last().process->append(RunProcess::Step(stepID, data));
    }
    return result;
}

} // namespace NBCore
