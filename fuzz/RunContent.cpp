/*
 * Builds one message around a fuzzed content object and runs the run-content readers over it. The
 * results are thrown away, so an input fails only by a crash or an escaping exception.
 */
#include "FuzzInput.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Matrix/ChatMessage.h"

// The core's readers of agent run content never fail on any content object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONObject> content = NBFuzz::object(data, size);
    if (!content)
        return 0;
    // Id, sender and times are constants, so only the content varies from input to input; the body
    // is empty when the content yields no "body" string.
    const NBCore::ChatMessage message({.id = QStringLiteral("$m"), .sender = QStringLiteral("@agent:srv"),
                                       .timestamp = 1000, .body = content->string(u"body").value_or(QString()),
                                       .updatedAt = 2000, .content = *content});
    const QList<NBCore::JSONObject> blocks = message.blocks();
    for (const NBCore::JSONObject& block : blocks)
        (void)NBCore::runEnd(block);
    (void)message.runID();
    (void)message.streaming();
    (void)message.replyID();
    (void)message.threadID();
    (void)NBCore::explicitReply(*content);
    (void)NBCore::replyDisplayBody(*content);
    (void)NBCore::execution(message);
    (void)NBCore::finalAnswer(message, blocks);
    (void)NBCore::publishedRunReply(message);
    (void)NBCore::assistantWake(message);
    (void)NBCore::assignment(message);
    // The recovery changes the message it is called on, hence the copy; the event repeats the
    // message's id, timestamp and content.
    NBCore::ChatMessage edited = message;
    edited.recoverToolTiming(NBCore::MatrixEvent({.event_id = QStringLiteral("$m"),
                                                  .type = QStringLiteral("m.room.message"),
                                                  .origin_server_ts = 1000,
                                                  .content = *content}));
    return 0;
}
