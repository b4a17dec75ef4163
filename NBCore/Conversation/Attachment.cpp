/*
 * Finds the name for a message's file from the first source present, in the order filename,
 * artifact name, message body, and accepts it only as a single path component.
 */
#include "NBCore/Conversation/Attachment.h"

namespace NBCore {

namespace {

bool safeName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QChar(0));
}

} // namespace

std::optional<QString> attachmentName(const ChatMessage& message)
{
    const JSONObject& content = message.content;
    if (!content.string(u"url").value_or(QString()).startsWith(u"mxc://"))
        return std::nullopt;
    std::optional<QString> name = content.string(u"filename");
    if (!name) {
        if (const std::optional<JSONObject> artifact = content.object(u"dir.iruzud.task_artifact"))
            name = artifact->string(u"name");
    }
    // A filename that is present but empty still wins over the body, so it ends as the
    // placeholder.
    const QString chosen = name.value_or(message.body);
    return safeName(chosen) ? chosen : QStringLiteral("附件");
}

} // namespace NBCore
