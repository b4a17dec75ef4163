/*
 * Turns short literals into the rooms the feed tests read, and feeds back into lists they can
 * compare. A test describes its events with event(), roomOf() stores them in a ChatRoom under the
 * shared room id, and ids() reduces the resulting messages to their ids in feed order.
 */
#pragma once

#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "tests/Support/TestSupport.h"

#include <QList>
#include <QString>

namespace FeedTest {

inline const QString room = QStringLiteral("!r:hs");
inline const QString agent = QStringLiteral("@agent:hs");
inline const QString user = QStringLiteral("@user:hs");

// An event of the room; a negative time leaves origin_server_ts out.
inline NBCore::MatrixEvent event(const QString& id, const QString& sender, double time, const char* content,
                                 const QString& type = QStringLiteral("m.room.message"))
{
    // A null id is left out but an empty one is kept, while a null or empty sender is left out.
    return NBCore::MatrixEvent({
        .event_id = id.isNull() ? std::nullopt : std::optional(id),
        .sender = sender.isEmpty() ? std::nullopt : std::optional(sender),
        .type = type,
        .origin_server_ts = time < 0 ? std::nullopt : std::optional(time),
        .state_key = std::nullopt,
        .redacts = std::nullopt,
        .content = NBTest::jsonObject(content),
    });
}

inline NBCore::ChatRoom roomOf(const QList<NBCore::MatrixEvent>& events)
{
    // Stored under their ids, an event without one under the empty text.
    QHash<QString, NBCore::MatrixEvent> stored;
    // The hash forgets the list's order and a repeated id replaces the earlier event, so tests
    // cannot rely on list position.
    for (const NBCore::MatrixEvent& e : events)
        stored.insert(e.event_id().value_or(QString()), e);
    NBCore::ChatRoom result(room);
    result.setEvents(stored);
    return result;
}

inline QStringList ids(const QList<NBCore::ChatMessage>& messages)
{
    QStringList result;
    for (const NBCore::ChatMessage& message : messages)
        result.append(message.id());
    return result;
}

} // namespace FeedTest
