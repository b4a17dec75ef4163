/*
 * Decides whether a bubble belongs to a thread view, trying its own content first and the stored
 * event only if that names no thread; without any root the answer is no.
 */
#include "Nembra/History/ThreadView.h"

#include "Nembra/Content/FeedContent.h"

namespace Nembra {

bool showsInThread(const ChatBubble& bubble, const QString& thread, const NBCore::ChatRoom* room)
{
    if (bubble.message.id() == thread)
        return true;
    std::optional<QString> root = FeedContent::thread(bubble.message.content());
    if (!root && room) {
        const auto stored = room->events().constFind(bubble.message.id());
        if (stored != room->events().cend())
            root = FeedContent::thread(stored->content());
    }
    return root == thread;
}

} // namespace Nembra
