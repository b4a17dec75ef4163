/*
 * Makes the values the model tests need from a few plain arguments: events and a room that ingests
 * them, or messages and bubbles made directly without a room. Contents are given as JSON text and
 * times in milliseconds.
 */
#pragma once

// Messages and feeds for the room view's model tests.
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Feed/RoomFeed.h"
#include "tests/Support/TestSupport.h"

namespace NBTimelineTest {

inline const QString user = QStringLiteral("@me:hs");
inline const QString agent = QStringLiteral("@agent:hs");
inline const QString bob = QStringLiteral("@bob:hs");

// An updatedAt of 0 falls back to time, so a message sent at 500 also counts as updated at 500.
inline NBCore::ChatMessage message(const QString& id, const QString& sender, double time, const QString& body,
                                   const char* content = nullptr, double updatedAt = 0)
{
    NBCore::JSONObject object = content ? NBTest::jsonObject(content) : NBCore::JSONObject();
    // A body already in content is kept there, while the message's own body field still takes the
    // argument, so the two may differ.
    if (!object.find(u"body"))
        object.insert(QStringLiteral("body"), body);
    return NBCore::ChatMessage({.id = id,
                                .sender = sender,
                                .timestamp = time,
                                .body = body,
                                .latestID = id,
                                .updatedAt = updatedAt ? updatedAt : time,
                                .stopped = false,
                                .content = object});
}

inline Nembra::ChatBubble bubble(const NBCore::ChatMessage& message, bool streaming = false)
{
    return Nembra::ChatBubble{message.id(), message, message.body(), streaming};
}

inline NBCore::MatrixEvent event(const QString& id, const QString& sender, double time, const char* content)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = sender,
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = time,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = NBTest::jsonObject(content)});
}

inline NBCore::ChatRoom room(const QList<NBCore::MatrixEvent>& events, const QStringList& members)
{
    NBCore::ChatRoom room(QStringLiteral("!room:hs"));
    // The agent alone gets a readable name; other members are named by their own id, which is what
    // a test then sees as the sender's name in the room.
    for (const QString& member : members)
        room.members.insert(member, member == agent ? QStringLiteral("Agent") : member);
    room.ingest(events);
    return room;
}

} // namespace NBTimelineTest
