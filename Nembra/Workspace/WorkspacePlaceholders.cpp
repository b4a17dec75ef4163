// The least of room history and sending that the connection calls. Their own
// issues replace these bodies.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Workspace/ErrorMessage.h"
#include "Nembra/Workspace/RequestHelpers.h"

#include <QPointer>

namespace Nembra {

QCoro::Task<> Workspace::loadState(QString room)
{
    const std::optional<NBCore::AccountSession> account = session();
    if (!account || !canAccessRoom(room) || m_loadingRooms.contains(room))
        co_return;
    QPointer<Workspace> self(this);
    m_loadingRooms.insert(room);
    try {
        while (self && signedIn(account->id()) && m_gaps.contains(room)) {
            const HistoryGap gap = m_gaps.value(room);
            const NBCore::MessagePage page = co_await RequestHelpers::backfill(*m_api, *account, room, gap.cursor, gap.end);
            if (!self || !signedIn(account->id()) || m_gaps.value(room) != gap)
                break;
            editMatrix([&](NBCore::MatrixState& matrix) {
                if (matrix.rooms.contains(room))
                    matrix.rooms[room].ingest(page.chunk.value_or(QList<NBCore::MatrixEvent>()));
            });
            editGaps([&](QHash<QString, HistoryGap>& gaps) {
                if (!page.end || *page.end == gap.end || page.chunk.value_or(QList<NBCore::MatrixEvent>()).isEmpty())
                    gaps.remove(room);
                else
                    gaps[room].cursor = *page.end;
            });
            rebuild(room);
        }
        if (self && signedIn(account->id()))
            editHydrated([&](QSet<QString>& hydrated) { hydrated.insert(room); });
    } catch (const std::exception& error) {
        if (self && signedIn(account->id()))
            editRoomLoadErrors([&](QHash<QString, QString>& errors) { errors.insert(room, userMessage(error)); });
    }
    if (self)
        m_loadingRooms.remove(room);
}

QCoro::Task<> Workspace::drain(QString room)
{
    Q_UNUSED(room);
    co_return;
}

void Workspace::pauseQueue(const QString& room)
{
    if (!m_queues.contains(room))
        return;
    editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) {
        for (QueuedDraft& queued : queues[room])
            queued.failed = true;
    });
}

void Workspace::reconcileStops(const QString& room)
{
    Q_UNUSED(room);
}

} // namespace Nembra
