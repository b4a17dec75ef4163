/*
 * Turns short JSON literals into the chat messages, events and rooms that the conversation tests
 * work on. message() builds a message directly, while roomEvent() makes events that room() feeds
 * through the room's own ingest step. All three use fixed or given ids and times, so results are
 * repeatable.
 */
#include "Messages.h"

namespace NBTest {

NBCore::ChatMessage message(const QString& id, const QString& sender, double timestamp, const char* content)
{
    const NBCore::JSONObject object = jsonObject(content);
    return NBCore::ChatMessage({.id = id,
                                .sender = sender,
                                .timestamp = timestamp,
                                .body = object.string(u"body").value_or(QString()),
                                .latestID = id,
                                .updatedAt = timestamp,
                                .content = object});
}

NBCore::MatrixEvent roomEvent(const QString& id, const QString& sender, double timestamp, const QString& content,
                              const QString& type)
{
    // Without a state_key this is a timeline event rather than a state event in Matrix terms.
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = sender,
                                .type = type,
                                .origin_server_ts = timestamp,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = jsonObject(content.toUtf8().constData())});
}

NBCore::ChatRoom room(const QStringList& members, const QList<NBCore::MatrixEvent>& events)
{
    NBCore::ChatRoom result(QStringLiteral("!room:srv"));
    // Members are entered before the events are ingested, each id serving as both key and value.
    for (const QString& member : members)
        result.members.insert(member, member);
    result.ingest(events);
    return result;
}

} // namespace NBTest
