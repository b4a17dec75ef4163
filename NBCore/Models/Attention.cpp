/*
 * Decodes a project's attention items and wraps each one with its project for display in a mixed
 * list. The decoders fill their structs by position, so the order of the reads must follow the
 * order of the fields in the header.
 */
#include "NBCore/Models/Attention.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

using Decoding::optional;
using Decoding::required;

AttentionItem AttentionItem::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"task_id"),   required<QString>(object, u"task_title"),
            optional<QString>(object, u"room_id"),   required<QString>(object, u"kind"),
            required<QString>(object, u"question"),  optional<QString>(object, u"event_id"),
            required<bool>(object, u"resolved"),     optional<JSONValue>(object, u"expires_at")};
}

AttentionResponse AttentionResponse::fromJSON(const JSONObject& object)
{
    return {optional<QList<AttentionItem>>(object, u"items")};
}

// In the initialisers `item` names the parameter, and `id` is declared before the member `item`,
// so the id is built before the move empties the strings. Team "t1", project "p1", task "7" and
// kind "approval" without an event give "t1/p1/7/approval"; without a team it starts with "/p1".
WorkItem::WorkItem(const Project& project, AttentionItem item)
    : id(project.id() + u'/' + item.task_id + u'/' + item.event_id.value_or(item.kind)),
      item(std::move(item)),
      projectTitle(project.title)
{
}

} // namespace NBCore
