#include "FuzzInput.h"

#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Feed/RoomFeed.h"

// A feed builds from a room of fuzzed events; one rebuilt from the feed of the room's first half equals one
// built afresh, and the feed answers the queries of the timeline view about every bubble.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<NBCore::MatrixEvent> events = NBFuzz::events(data, size);
    if (events.isEmpty())
        return 0;
    const QString user = QStringLiteral("@me:srv");
    QSet<QString> agents;
    for (const NBCore::MatrixEvent& event : events) {
        if (event.sender() && *event.sender() != user)
            agents.insert(*event.sender());
    }
    NBCore::ChatRoom room(QStringLiteral("!room:srv"));
    room.ingest(events.first(events.size() / 2));
    const Nembra::RoomFeed earlier(room, agents);
    room.ingest(events.sliced(events.size() / 2));
    const Nembra::RoomFeed feed(room, agents);
    if (!(Nembra::RoomFeed(room, agents, earlier) == feed) || !(Nembra::RoomFeed(room, agents, feed) == feed))
        std::abort();

    const Nembra::ChatBubble* previous = nullptr;
    for (const Nembra::ChatBubble& bubble : feed.bubbles) {
        if (previous)
            (void)feed.groups(bubble, *previous, user);
        previous = &bubble;
        (void)feed.elapsedLabel(bubble.id);
        (void)feed.root(bubble.id, room);
        (void)feed.supplementStatus(bubble.id, room, agents);
    }
    (void)feed.matching(QStringLiteral("a"));
    for (const NBCore::ChatMessage& message : feed.messages)
        (void)feed.readers(message, room, {}, agents, {user}, true);
    (void)feed.notices(user);
    (void)feed.unreadNotices(user, room.fullyRead, room);
    for (const Nembra::Execution& run : feed.active(room, user, agents)) {
        (void)feed.controlAnchor(run);
        (void)feed.confirmation(run, room, user);
    }
    return 0;
}
