/*
 * Reads product keys out of event content and parses in-app collaboration links. The readers share
 * one pattern: they look a key up, check its JSON kind, and return an empty or absent result at
 * the first mismatch, mostly through text(), whose empty string stands for a missing value in
 * comparisons. blocks() does more, as it rebuilds the run's list with the payloads merged in and
 * repeated tool calls joined. CollaborationLink::parse checks the raw characters first and decodes
 * escapes only after it has cut the link at its delimiters.
 */
#include "Nembra/Content/FeedContent.h"

#include "NBCore/Conversation/RunProcess.h"
#include "NBCore/Text/PercentDecoding.h"
#include "Nembra/Content/CallIndex.h"

#include <string_view>

namespace Nembra::FeedContent {

using NBCore::JSONObject;
using NBCore::JSONValue;
using namespace std::string_view_literals;

const QString& text(const JSONObject& object, NBCore::JSONKey key)
{
    // Static because the function returns a reference: a miss must refer to a string that outlives
    // the call.
    static const QString none;
    const JSONValue* value = object.find(key);
    const QString* string = value ? value->stringPtr() : nullptr;
    return string ? *string : none;
}

QList<JSONObject> rows(const JSONObject& object, NBCore::JSONKey key)
{
    QList<JSONObject> result;
    const JSONValue* value = object.find(key);
    const NBCore::JSONArray* array = value ? value->arrayPtr() : nullptr;
    if (!array)
        return result;
    // Elements of other kinds are skipped, so positions can shift: [{a}, 3, {b}] gives two rows
    // with {b} at index 1.
    for (const JSONValue& element : *array) {
        if (const JSONObject* row = element.objectPtr())
            result.append(*row);
    }
    return result;
}

std::optional<QString> thread(const JSONObject& content)
{
    const JSONValue* relation = content.find(u"m.relates_to");
    const JSONObject* relates = relation ? relation->objectPtr() : nullptr;
    if (!relates || text(*relates, u"rel_type") != u"m.thread")
        return std::nullopt;
    return relates->string(u"event_id");
}

bool isDigest(const JSONObject& content, const QString& agent)
{
    if (text(content, u"msgtype") != u"m.notice")
        return false;
    const std::optional<JSONObject> coordination = content.object(u"dir.iruzud.coordination");
    const std::optional<JSONObject> meta = coordination ? coordination->object(u"channel_meta") : std::nullopt;
    // Both ids must name the agent; a missing one reads as empty and so fails for a real agent id.
    if (!meta || text(*meta, u"sender_id") != agent || text(*meta, u"agent_matrix_user_id") != agent)
        return false;
    const std::optional<JSONObject> record = meta->object(u"vortig_coordination");
    return record && text(*record, u"kind") == u"assistant_digest";
}

bool streaming(const JSONObject& content)
{
    if (content.hasNonNull(u"org.matrix.msc4357.live"))
        return true;
    const JSONValue* ownStatus = content.find(u"dir.iruzud.status");
    // A string under the product key wins over the plain "status", even when it is empty or says
    // the message is done; a value of another kind falls back to the plain key. The flags below
    // are read in either case.
    const QString& status = ownStatus && ownStatus->isString() ? *ownStatus->stringPtr() : text(content, u"status");
    if (status == u"in_progress" || status == u"streaming")
        return true;
    return content.isTrue(u"dir.iruzud.streaming") || content.isTrue(u"m.streaming") || content.isTrue(u"streaming");
}

QList<JSONObject> blocks(const JSONObject& content)
{
    QList<JSONObject> result;
    const JSONObject* run = content.objectPtr(u"dir.iruzud.run");
    const JSONValue* input = run ? run->find(u"blocks") : nullptr;
    const NBCore::JSONArray* array = input ? input->arrayPtr() : nullptr;
    if (!array)
        return result;
    result.reserve(array->size());
    CallIndex calls;
    calls.reserve(array->size());
    for (const JSONValue& element : *array) {
        const JSONObject* block = element.objectPtr();
        if (!block)
            continue;
        JSONObject merged = *block;
        const JSONObject* payload = block->objectPtr(u"payload");
        if (payload) {
            for (const auto& [key, value] : *payload) {
                // The block's own keys win; the payload only fills gaps.
                if (!block->contains(key))
                    merged.insert(key, value);
            }
            // The loop above keeps the block's own "card" type, so a card whose payload describes
            // a tool call has to be retyped here, or it would miss the folding by call id below.
            if (text(*block, u"type") == u"card"
                && (text(*payload, u"type") == u"tool_call" || !text(*payload, u"tool_name").isEmpty()))
                merged.insert(QStringLiteral("type"), JSONValue(QStringLiteral("tool_call")));
        }
        // Both pointers lead into `merged`, so they are taken after its last insertion and not
        // used once it has been moved into the result.
        const QString* type = merged.stringPtr(u"type");
        const QString* id = merged.stringPtr(u"tool_call_id");
        if (type && QStringView(*type) == u"tool_call"sv && id && !id->isEmpty()) {
            // A later block of a known call updates the first one in place: call A, a text, call A
            // again gives two entries, with the third block merged into index 0.
            if (const std::optional<qsizetype> known = calls.find(*id)) {
                NBCore::mergeObject(result[*known], merged);
                continue;
            }
            // The index that the append below will give this block, so it must be taken before
            // that append.
            calls.insert(*id, result.size());
        }
        result.append(std::move(merged));
    }
    return result;
}

std::optional<JSONObject> assignment(const JSONObject& content, const QString& sender)
{
    const std::optional<JSONObject> coordination = content.object(u"dir.iruzud.coordination");
    const std::optional<JSONObject> meta = coordination ? coordination->object(u"channel_meta") : std::nullopt;
    if (!meta || text(*meta, u"sender_id") != sender)
        return std::nullopt;
    std::optional<JSONObject> record = meta->object(u"vortig_coordination");
    if (!record || text(*record, u"kind") != u"task_assigned" || text(*record, u"task_id").isEmpty())
        return std::nullopt;
    return record;
}

std::optional<QString> reply(const JSONObject& content)
{
    const std::optional<JSONObject> relates = content.object(u"m.relates_to");
    if (!relates)
        return std::nullopt;
    // In a thread, "is_falling_back" marks a reply target that is there for clients without
    // threads, not one the sender chose.
    if (text(*relates, u"rel_type") == u"m.thread" && relates->isTrue(u"is_falling_back"))
        return std::nullopt;
    const std::optional<JSONObject> inReplyTo = relates->object(u"m.in_reply_to");
    return inReplyTo ? inReplyTo->string(u"event_id") : std::nullopt;
}

std::optional<JSONObject> taskArtifact(const JSONObject& content)
{
    return content.object(u"dir.iruzud.task_artifact");
}

} // namespace Nembra::FeedContent

namespace Nembra {

namespace {

// RFC 3986 characters of a path, query or fragment (pchar, "/" and "?"), with "%" for escapes.
bool isURLCharacter(QChar c)
{
    // Tested before the narrowing to char, which would turn U+0141 into 0x41 and let it pass as
    // "A".
    if (c.unicode() > 0x7E)
        return false;
    const char ascii = char(c.unicode());
    if ((ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z') || (ascii >= '0' && ascii <= '9'))
        return true;
    return QByteArrayView("-._~!$&'()*+,;=:@/?%#").contains(ascii);
}

} // namespace

std::optional<CollaborationLink> CollaborationLink::parse(const QString& link)
{
    static const QString prefix = QStringLiteral("#workbench/tasks/");
    if (!link.startsWith(prefix))
        return std::nullopt;
    // A relative reference: path, then "?" and the query, then "#" and a fragment that is not read.
    QStringView reference = QStringView(link).mid(1);
    // The check runs on the still escaped text, so a space or a non-ASCII letter has to arrive as
    // a percent escape.
    for (QChar c : reference) {
        if (!isURLCharacter(c))
            return std::nullopt;
    }
    if (const qsizetype hash = reference.indexOf(u'#'); hash >= 0) {
        if (reference.mid(hash + 1).contains(u'#'))
            return std::nullopt;
        reference = reference.first(hash);
    }
    const qsizetype question = reference.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    const QStringView query = reference.mid(question + 1);

    std::optional<QString> room;
    // The first "room" item decides: "room=!a&room=!b" gives "!a", and the items after it are not
    // looked at. A name before it that cannot be decoded rejects the link.
    for (QStringView item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const std::optional<QString> name = NBCore::percentDecoded(equals < 0 ? item : item.first(equals));
        if (!name)
            return std::nullopt;
        if (*name != u"room")
            continue;
        if (equals < 0)
            return std::nullopt; // the first "room" item has no value
        room = NBCore::percentDecoded(item.mid(equals + 1));
        if (!room)
            return std::nullopt;
        break;
    }
    // Tested on the decoded value, so "room=%21abc" is accepted as "!abc".
    if (!room || !room->startsWith(u'!'))
        return std::nullopt;

    // Decoding comes before the split, so an escaped slash counts as a separator:
    // "workbench/tasks/a%2Fb/collaboration" has five parts and is refused, while
    // "workbench/tasks/T1/collaboration" has four and gives the key "T1".
    const std::optional<QString> path = NBCore::percentDecoded(reference.first(question));
    if (!path)
        return std::nullopt;
    const QStringList parts = path->split(u'/');
    if (parts.size() != 4 || parts.at(0) != u"workbench" || parts.at(1) != u"tasks" || parts.at(2).isEmpty()
        || parts.at(3) != u"collaboration")
        return std::nullopt;
    return CollaborationLink{parts.at(2), *room};
}

} // namespace Nembra
