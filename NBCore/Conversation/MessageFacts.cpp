/*
 * Fills the facts of a message in its constructor, keeping only whether an attachment exists.
 */
#include "NBCore/Conversation/MessageFacts.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Files/ChatAttachment.h"

namespace NBCore {

MessageFacts::MessageFacts(const ChatMessage& message)
    : run(message.runID()), blocks(message.blocks()), record(execution(message)),
      attached(attachment(message).has_value())
{
}

} // namespace NBCore
