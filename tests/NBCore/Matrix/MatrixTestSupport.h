/*
 * Builds Matrix events for the tests, either from JSON text or from a few values, and reduces
 * message lists to ids for short comparisons. The edit builder starts from a plain text message
 * and adds the relation and the new content, so both kinds share the same basic fields.
 */
#pragma once

#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "tests/Support/TestSupport.h"

#include <QList>

namespace NBTest {

// An event written as JSON in a test.
inline NBCore::MatrixEvent event(const char* json)
{
    return NBCore::MatrixEvent::fromJSON(jsonObject(json));
}

// A plain text message.
inline NBCore::MatrixEvent textMessage(const QString& id, const QString& sender, double timestamp, const QString& body)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = sender,
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = timestamp,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = NBCore::JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                              {QStringLiteral("body"), body}}});
}

// An edit of `original` whose new content is `newContent` (a JSON object text).
inline NBCore::MatrixEvent edit(const QString& id, const QString& sender, double timestamp, const QString& original,
                                const NBCore::JSONObject& newContent)
{
    // The outer body is just the fallback text; the replacement text belongs in newContent, and
    // tests can tell the two apart by it.
    NBCore::MatrixEvent event = textMessage(id, sender, timestamp, QStringLiteral("* edit"));
    // The event is the sole holder of its fields, so both inserts below reach it through this one
    // reference.
    NBCore::JSONObject& content = event.edit().content;
    content.insert(QStringLiteral("m.relates_to"),
                   NBCore::JSONObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                      {QStringLiteral("event_id"), original}});
    content.insert(QStringLiteral("m.new_content"), newContent);
    return event;
}

// Keeps the order of the list, so a comparison checks the sorting as well as the membership.
inline QStringList ids(const QList<NBCore::ChatMessage>& messages)
{
    QStringList result;
    for (const auto& message : messages)
        result.append(message.id());
    return result;
}

} // namespace NBTest
