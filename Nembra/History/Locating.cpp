/*
 * Brings an event that is not yet in a room's feed into it, so that the view can go to it. The
 * stretch of history around the event is fetched, ingested into the room and followed by a rebuild
 * of the feed. Whether that worked is decided by looking in the feed again, not by the outcome of
 * the request.
 */
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/APIClient.h"

#include <QPointer>

#include <algorithm>

namespace Nembra {

// The arguments are taken by value, so they stay valid while the coroutine is suspended.
QCoro::Task<bool> Workspace::locate(QString room, QString event)
{
    // Asked before and after loading; root must find a place for the event in the feed, so holding
    // the event in the room is not enough.
    const auto shown = [this, &room, &event] {
        const auto held = m_matrix.rooms.constFind(room);
        const auto feed = m_feeds.constFind(room);
        return held != m_matrix.rooms.cend() && feed != m_feeds.cend() && feed->root(event, *held).has_value();
    };
    if (shown())
        co_return true;
    QPointer<Workspace> self(this);
    // Locating is best effort: nothing of its failures is shown, though a 401 still signs out.
    const FailureHandler quiet = [](const std::exception&) {};
    const Operation load = [self, room, event](NBCore::AccountSession account) {
        return self->loadContext(room, event, std::move(account));
    };
    co_await perform(quiet, load);
    co_return self && shown();
}

QCoro::Task<> Workspace::loadContext(QString room, QString event, NBCore::AccountSession account)
{
    QPointer<Workspace> self(this);
    const auto current = [&] { return self && signedIn(account.id()) && m_matrix.rooms.contains(room); };
    // Checked again after each request: the workspace may be gone, the account changed or the room
    // removed by then.
    QList<NBCore::MatrixEvent> events = co_await RequestHelpers::context(*m_api, account, room, event);
    if (!current())
        co_return;
    // An edit shows inside the message it replaces, which must be loaded too.
    const std::optional<QString> replaced = events.isEmpty() ? std::nullopt : events.first().replacementID();
    // The second request is made only if the replaced message is neither in the room nor in the
    // batch just fetched.
    if (replaced && !m_matrix.rooms.constFind(room)->events().contains(*replaced)
        && std::none_of(events.cbegin(), events.cend(),
                        [&](const NBCore::MatrixEvent& candidate) { return candidate.event_id() == *replaced; })) {
        const QString target = *replaced;
        const QList<NBCore::MatrixEvent> around = co_await RequestHelpers::context(*m_api, account, room, target);
        if (!current())
            co_return;
        events.append(around);
    }
    editMatrix([&](NBCore::MatrixState& matrix) { ingestMac(matrix.rooms[room], events); });
    rebuild(room);
}

} // namespace Nembra
