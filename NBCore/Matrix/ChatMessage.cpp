/*
 * Compares chat messages and reads or builds the Matrix relations in their content: replies,
 * threads and edits. The members read the message's own folded content, while the two free
 * functions work on a bare content dictionary. replyDisplayBody relies on explicitReply to decide
 * whether a leading quote is a generated fallback or the sender's own text.
 */
#include "NBCore/Matrix/ChatMessage.h"

#include <QRegularExpression>

namespace NBCore {

bool ChatMessage::operator==(const ChatMessage& other) const
{
    if (isSharedWith(other))
        return true;
    const Fields& a = fields();
    const Fields& b = other.fields();
    // Content comes last, so the JSON is compared only when the other fields match. A field added
    // to Fields must be added here too, or messages that differ in it count as equal.
    return a.id == b.id && a.sender == b.sender && a.timestamp == b.timestamp && a.body == b.body
        && a.latestID == b.latestID && a.updatedAt == b.updatedAt && a.stopped == b.stopped
        && a.recoveredTiming == b.recoveredTiming && a.content == b.content;
}

std::optional<QString> ChatMessage::replyID() const
{
    const std::optional<JSONObject> relation = content().object(u"m.relates_to");
    if (!relation)
        return std::nullopt;
    const std::optional<JSONObject> inReplyTo = relation->object(u"m.in_reply_to");
    return inReplyTo ? inReplyTo->string(u"event_id") : std::nullopt;
}

std::optional<QString> ChatMessage::threadID() const
{
    const std::optional<JSONObject> relation = content().object(u"m.relates_to");
    if (!relation || relation->string(u"rel_type") != u"m.thread")
        return std::nullopt;
    return relation->string(u"event_id");
}

JSONObject ChatMessage::editContent(const QString& event, const QString& text)
{
    return JSONObject{
        {QStringLiteral("m.relates_to"),
         JSONObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")}, {QStringLiteral("event_id"), event}}},
        {QStringLiteral("m.new_content"),
         JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), text}}},
    };
}

std::optional<QString> explicitReply(const JSONObject& content)
{
    const std::optional<JSONObject> relation = content.object(u"m.relates_to");
    // A thread message may carry m.in_reply_to only for clients that don't show threads;
    // is_falling_back marks that case.
    if (!relation || relation->isTrue(u"is_falling_back") || relation->string(u"rel_type") == u"m.replace")
        return std::nullopt;
    const std::optional<JSONObject> inReplyTo = relation->object(u"m.in_reply_to");
    const std::optional<QString> id = inReplyTo ? inReplyTo->string(u"event_id") : std::nullopt;
    if (!id || !id->startsWith(QLatin1Char('$')))
        return std::nullopt;
    return id;
}

QString replyDisplayBody(const JSONObject& content)
{
    const JSONValue* value = content.find(u"body");
    const QString* body = value ? value->stringPtr() : nullptr;
    if (!body)
        return QString();
    // A quote in a message that replies to nothing stays. In a reply, "> <@a:b> hi\n\nyes" becomes
    // "yes"; without the empty line nothing matches and the body stays whole.
    if (!body->startsWith(u"> <@") || !explicitReply(content))
        return *body;
    // Quote lines, each "> ..." ended by LF or CR LF, then one empty line; anchored at the very start.
    static const QRegularExpression fallback(QStringLiteral("^(?:> [^\\r\\n]*\\r?\\n)+\\r?\\n"));
    QString stripped = *body;
    stripped.remove(fallback);
    return stripped;
}

} // namespace NBCore
