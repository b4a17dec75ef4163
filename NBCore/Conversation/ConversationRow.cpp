/*
 * Derives the part of an agent run from a message's sender, thread and run content.
 */
#include "NBCore/Conversation/ConversationRow.h"

namespace NBCore {

RunPart runPartOf(const ChatMessage& message, const QString& run, Supplements supplements)
{
    std::optional<QString> supplement;
    if (const JSONValue* value = message.content().find(u"dir.iruzud.run"); value && value->objectPtr()) {
        supplement = value->objectPtr()->string(u"supplement_event_id");
        // With EventIDs, a supplement such as "abc" is dropped and the part equals one without
        // any.
        if (supplement && supplements == Supplements::EventIDs && !supplement->startsWith(u'$'))
            supplement.reset();
    }
    return RunPart{RunKey{message.sender(), run, message.threadID()}, supplement};
}

} // namespace NBCore
