/*
 * Loads older messages of a room page by page through a server cursor and puts them in front of
 * what is held. Each page is merged into the matrix state, then the feed is rebuilt and a cache
 * write scheduled. A view that shows only part of the room, such as a thread, can ask to go on
 * until something new appears in it, up to a fixed number of pages. Everything the room held is
 * looked up again after each request, because it may have changed while the coroutine was
 * suspended.
 */
#include "Nembra/History/HistorySupport.h"
#include "Nembra/History/ThreadView.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"

#include <QPointer>

namespace Nembra {

namespace {

// How many pages one call may load while they bring nothing new into a view.
constexpr int invisiblePageLimit = 8;

} // namespace

// Without a thread these are the ids of all bubbles in the feed; a room without a feed gives an
// empty set.
QSet<QString> Workspace::visibleIDs(const QString& room, const std::optional<QString>& thread) const
{
    QSet<QString> ids;
    const auto feed = m_feeds.constFind(room);
    if (feed == m_feeds.cend())
        return ids;
    const auto held = m_matrix.rooms.constFind(room);
    const NBCore::ChatRoom* stored = held == m_matrix.rooms.cend() ? nullptr : &*held;
    for (const ChatBubble& bubble : feed->bubbles)
        if (!thread || showsInThread(bubble, *thread, stored))
            ids.insert(bubble.id);
    return ids;
}

// Returns false only when a request failed and the failure still concerns this account and call.
// True also covers having nothing to do, being cancelled and a room whose history has ended, so it
// does not mean that messages were added.
QCoro::Task<bool> Workspace::older(QString room, std::optional<QString> thread, bool skipInvisiblePages, Token cancel)
{
    const std::optional<NBCore::AccountSession> account = session();
    if (!account || !canAccessRoom(room) || m_historyRequests.contains(room))
        co_return true;
    // The room's entry keeps a second call out while this one runs. The id ensures that finish
    // removes only this call's own entry, not one a later call has put there.
    const QUuid request = QUuid::createUuid();
    editHistoryRequests([&](QHash<QString, QUuid>& requests) { requests.insert(room, request); });
    QPointer<Workspace> self(this);
    const auto finish = [&](bool result) {
        if (self && m_historyRequests.value(room) == request)
            editHistoryRequests([&](QHash<QString, QUuid>& requests) { requests.remove(room); });
        return result;
    };

    // Taken before the first page, as the later comparison needs to know what the view already
    // showed.
    const QSet<QString> before = skipInvisiblePages ? visibleIDs(room, thread) : QSet<QString>();
    const int pages = skipInvisiblePages ? invisiblePageLimit : 1;
    for (int loaded = 0; loaded < pages; ++loaded) {
        const auto held = m_matrix.rooms.constFind(room);
        // No cursor means there is nothing older to ask for.
        if (held == m_matrix.rooms.cend() || !held->previousBatch)
            co_return finish(true);
        const QString from = *held->previousBatch;
        std::optional<NBCore::MessagePage> page;
        std::exception_ptr failure;
        // The exception is stored and handled after the handler, because co_await is not allowed
        // inside a catch block and the expired case awaits the logout.
        try {
            page = co_await m_api->messages(*account, room, from);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return true;
        if (failure) {
            if (isCancelled(cancel) || !stillSignedIn(account->id()))
                co_return finish(true);
            bool expired = false;
            std::optional<QString> text;
            try {
                std::rethrow_exception(failure);
            } catch (const NBCore::APIError& error) {
                expired = error.isUnauthorized();
                text = userMessage(error);
            } catch (const std::exception& error) {
                text = userMessage(error);
            } catch (...) {
            }
            if (expired) {
                co_await logout(true);
                co_return finish(true);
            }
            // While the sync loop shows its reconnect text the cause is already on screen.
            if (!skipInvisiblePages && !m_syncError && text)
                setError(*text);
            co_return finish(false);
        }
        // If the cursor is no longer the one asked with, the page does not join the held messages
        // at their start, so it is dropped.
        const auto now = m_matrix.rooms.constFind(room);
        if (isCancelled(cancel) || !signedIn(account->id()) || !canAccessRoom(room) || now == m_matrix.rooms.cend()
            || now->previousBatch != from)
            co_return finish(true);
        const QList<NBCore::MatrixEvent> events = timelineEvents(page->chunk);
        // Whether history has ended is read off the page as sent: a page of other event types (say, only
        // membership changes) with a next cursor is not the start of the room.
        const bool pageHadEvents = !page->chunk.value_or(QList<NBCore::MatrixEvent>()).isEmpty();
        editMatrix([&](NBCore::MatrixState& matrix) {
            NBCore::ChatRoom& target = matrix.rooms[room];
            target.prepend(events, page->end, from, pageHadEvents);
            retainRoomDetails(target, events);
        });
        rebuild(room);
        scheduleCacheWrite(room);
        // For a thread view, a page with messages of other threads only adds nothing here, and the
        // loop asks for the next one.
        if (skipInvisiblePages && !visibleIDs(room, thread).subtract(before).isEmpty())
            co_return finish(true);
    }
    co_return finish(true);
}

} // namespace Nembra
