/*
 * Builds the JSON parts of an outgoing Matrix event from a draft and plain values, keeping no
 * state between calls. The caller combines relation, audience and mentions in one content object;
 * merge lays a further object over it, with the later value winning for a shared key.
 */
#include "Nembra/Sending/OutgoingContent.h"

#include <algorithm>

namespace Nembra::OutgoingContent {

using NBCore::JSONArray;
using NBCore::JSONObject;

std::optional<JSONObject> relation(const Draft& draft)
{
    // An edit returns at once, so a quote or thread of the same draft is not written.
    if (draft.edit)
        return JSONObject{{QStringLiteral("rel_type"), "m.replace"},
                          {QStringLiteral("event_id"), draft.edit->message().id()}};
    JSONObject relates;
    if (draft.quote)
        relates.insert(QStringLiteral("m.in_reply_to"), JSONObject{{QStringLiteral("event_id"), draft.quote->id()}});
    if (draft.thread) {
        relates.insert(QStringLiteral("rel_type"), "m.thread");
        relates.insert(QStringLiteral("event_id"), *draft.thread);
        // A quote inside a thread is a real reply: it keeps its own target and gets no fallback
        // mark.
        if (!draft.quote) {
            // Clients without threads show the message as a reply to the root.
            relates.insert(QStringLiteral("is_falling_back"), true);
            relates.insert(QStringLiteral("m.in_reply_to"), JSONObject{{QStringLiteral("event_id"), *draft.thread}});
        }
    }
    // An empty object becomes no value, so that the caller writes no "m.relates_to" key at all.
    if (relates.isEmpty())
        return std::nullopt;
    return relates;
}

JSONObject newContent(const QString& body)
{
    return JSONObject{{QStringLiteral("body"), body}, {QStringLiteral("msgtype"), "m.text"}};
}

JSONObject readAudience(const QHash<QString, QString>& members, const QSet<QString>& agents, const QSet<QString>& humans)
{
    // Sorted, so that the readers list of every client shows the same order.
    QStringList ids = members.keys();
    std::sort(ids.begin(), ids.end());
    JSONArray list;
    list.reserve(ids.size());
    for (const QString& id : ids) {
        // An id found in neither set is still listed, as "member".
        const char* kind = agents.contains(id) ? "agent" : humans.contains(id) ? "human" : "member";
        list.append(JSONObject{{QStringLiteral("user_id"), id},
                               {QStringLiteral("display_name"), members.value(id)},
                               {QStringLiteral("kind"), kind}});
    }
    return JSONObject{{QStringLiteral("version"), 1}, {QStringLiteral("members"), list}};
}

JSONObject mentions(const QString& target)
{
    return JSONObject{{QStringLiteral("user_ids"), JSONArray{target}}};
}

void merge(JSONObject& content, const JSONObject& extra)
{
    for (const auto& [key, value] : extra)
        content.insert(key, value);
}

} // namespace Nembra::OutgoingContent
