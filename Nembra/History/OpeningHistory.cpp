/*
 * Opens an archived room whose messages are not held in memory. Its state and newest messages are
 * fetched first, assembled into a room aside from the shared state, and inserted in one step
 * before the room opens. Rooms that are already loaded or not archived open at once.
 */
#include "Nembra/History/HistorySupport.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/APIClient.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Nembra {

QCoro::Task<> Workspace::openHistory(QString room, Token cancel)
{
    if (m_matrix.rooms.contains(room) || !isArchived(room)) {
        openRoom(room);
        co_return;
    }
    // A repeated call while the first is still loading does nothing.
    if (m_openingHistory.contains(room))
        co_return;
    m_openingHistory.insert(room);
    QPointer<Workspace> self(this);
    // Cleared however the load ends, also when it throws.
    const std::unique_ptr<void, std::function<void(void*)>> loading(this, [self, room](void*) {
        if (self)
            self->m_openingHistory.remove(room);
    });
    // No failure handler is passed below, so perform reports an error through setError.
    const Operation load = [self, room, cancel](NBCore::AccountSession account) {
        return self->loadArchivedRoom(room, std::move(account), cancel);
    };
    co_await perform(nullptr, load, cancel);
}

QCoro::Task<> Workspace::loadArchivedRoom(QString room, NBCore::AccountSession account, Token cancel)
{
    QPointer<Workspace> self(this);
    const QList<NBCore::MatrixEvent> state = co_await m_api->roomState(account, room);
    // Without "from" the server answers with the room's newest events.
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("rooms"), room, QStringLiteral("messages")};
    const QMap<QString, QString> query{{QStringLiteral("dir"), QStringLiteral("b")},
                                       {QStringLiteral("limit"), QStringLiteral("50")}};
    const QString method = QStringLiteral("GET");
    const NBCore::MessagePage page =
        co_await m_api->request<NBCore::MessagePage>(account.matrix(), path, account.accessToken(), method, query);
    // Both requests are done before anything is stored, so leaving here changes no state. The room
    // must still be archived, as it may have changed sides meanwhile.
    if (!self || !signedIn(account.id()) || !isArchived(room) || isCancelled(cancel))
        co_return;
    // Starts from the held room if one has appeared during the requests, otherwise from an empty
    // one.
    NBCore::ChatRoom loaded = m_matrix.rooms.value(room, NBCore::ChatRoom(room));
    ingestMac(loaded, state);
    ingestMac(loaded, timelineEvents(page.chunk));
    // The end of this page is the cursor from which older pages continue.
    loaded.previousBatch = page.end;
    editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room, loaded); });
    // Marks the state as loaded, so that completeRoom does not request it again.
    editHydrated([&](QSet<QString>& rooms) { rooms.insert(room); });
    rebuild(room);
    openRoom(room);
}

} // namespace Nembra
