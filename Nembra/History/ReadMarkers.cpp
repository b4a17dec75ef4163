#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/APIClient.h"

#include <QPointer>

namespace Nembra {

QCoro::Task<> Workspace::markRead(QString room, QString event)
{
    const std::optional<NBCore::AccountSession> account = session();
    if (!account || selected() != room || m_gaps.contains(room) || !canAccessRoom(room))
        co_return;
    // Only what the user has really seen counts as read.
    if (!m_focus || !m_focus->active() || !m_focus->hasKeyWindow())
        co_return;
    const auto held = m_matrix.rooms.constFind(room);
    const qint64 unread = held != m_matrix.rooms.cend() ? held->unread : 0;
    if (m_markers.value(room) == event && unread <= 0)
        co_return;
    QPointer<Workspace> self(this);
    try {
        co_await m_api->markRead(*account, room, event);
    } catch (const std::exception&) {
        // Best effort, a 401 included: the next call tries again and the sync loop owns sign-outs.
        co_return;
    }
    if (!self || !signedIn(account->id()))
        co_return;
    // A newer read position reached the feed meanwhile; its own call moves the marker.
    const auto feed = m_feeds.constFind(room);
    if (feed == m_feeds.cend() || feed->receipt != event)
        co_return;
    editMarkers([&](QHash<QString, QString>& markers) { markers.insert(room, event); });
    if (m_matrix.rooms.contains(room)) {
        editMatrix([&](NBCore::MatrixState& matrix) {
            matrix.rooms[room].unread = 0;
            matrix.rooms[room].highlights = 0;
        });
    }
}

} // namespace Nembra
