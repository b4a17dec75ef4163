#include "Nembra/History/HistorySupport.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"

#include <QPointer>

#include <algorithm>

namespace Nembra {

namespace {

// The most pages one completion asks for; the gap stays open beyond them, for paging to continue.
constexpr int gapPageLimit = 8;

} // namespace

QCoro::Task<> Workspace::loadState(QString room, Token cancel)
{
    const std::optional<NBCore::AccountSession> account = session();
    if (!account || !canAccessRoom(room) || m_hydrating.contains(room))
        co_return;
    const QUuid id = account->id();
    // A new cache generation resets the set and ends this run: the run then leaves the set to the next one.
    const QUuid epoch = m_cacheEpoch;
    editHydrating([&](QSet<QString>& rooms) { rooms.insert(room); });
    QPointer<Workspace> self(this);
    const FailureHandler keepError = [self, room](const std::exception& error) {
        if (self && self->canAccessRoom(room))
            self->editRoomLoadErrors([&](QHash<QString, QString>& errors) { errors.insert(room, userMessage(error)); });
    };
    const Operation body = [self, room, cancel, epoch](NBCore::AccountSession signedIn) -> QCoro::Task<> {
        if (self && self->m_cacheEpoch == epoch)
            co_await self->completeRoom(room, std::move(signedIn), cancel);
    };
    co_await perform(keepError, body, cancel);
    if (self && signedIn(id) && m_cacheEpoch == epoch)
        editHydrating([&](QSet<QString>& rooms) { rooms.remove(room); });
}

QCoro::Task<> Workspace::completeRoom(QString room, NBCore::AccountSession account, Token cancel)
{
    QPointer<Workspace> self(this);
    const QUuid epoch = m_cacheEpoch;
    const auto current = [&] {
        return self && !isCancelled(cancel) && signedIn(account.id()) && m_cacheEpoch == epoch
            && m_matrix.rooms.contains(room);
    };

    if (!m_hydrated.contains(room)) {
        const QList<NBCore::MatrixEvent> state = co_await m_api->roomState(account, room);
        if (!current())
            co_return;
        editMatrix([&](NBCore::MatrixState& matrix) { ingestMac(matrix.rooms[room], state); });
    }

    // A server whose cursors run in a circle would be asked for ever.
    QSet<QString> cursorsAsked;
    for (int pages = 0; pages < gapPageLimit && m_gaps.contains(room); ++pages) {
        const HistoryGap gap = m_gaps.value(room);
        cursorsAsked.insert(gap.cursor);
        const NBCore::MessagePage page = co_await RequestHelpers::backfill(*m_api, account, room, gap.cursor, gap.end);
        if (!current() || !canAccessRoom(room))
            co_return;
        // A sync reply moved the gap while the page was on its way: the page fills a stretch that is gone.
        if (m_gaps.value(room) != gap || !m_gaps.contains(room))
            continue;
        const QList<NBCore::MatrixEvent> events = timelineEvents(page.chunk);
        editMatrix([&](NBCore::MatrixState& matrix) { ingestMac(matrix.rooms[room], events); });
        rebuild(room);
        const QString end = page.end.value_or(QString());
        if (end.isEmpty() || end == gap.end) {
            editGaps([&](QHash<QString, HistoryGap>& gaps) { gaps.remove(room); });
        } else if (cursorsAsked.contains(end)) {
            // Asking again would bring the same pages for ever.
            throw NBCore::APIError::invalidResponse();
        } else {
            editGaps([&](QHash<QString, HistoryGap>& gaps) { gaps[room].cursor = end; });
        }
    }

    QStringList missing;
    if (const auto feed = m_feeds.constFind(room); feed != m_feeds.cend())
        missing = QStringList(feed->missing.cbegin(), feed->missing.cend());
    std::sort(missing.begin(), missing.end());
    for (const QString& id : missing) {
        if (!current())
            co_return;
        const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                               QStringLiteral("rooms"), room, QStringLiteral("event"), id};
        std::optional<NBCore::MatrixEvent> found;
        try {
            found = co_await m_api->request<NBCore::MatrixEvent>(account.matrix(), path, account.accessToken());
        } catch (const std::exception&) {
            // The message stays missing; a later completion asks again.
        }
        if (!self)
            co_return;
        if (found && signedIn(account.id()) && found->event_id() == id && found->type() == u"m.room.message"
            && m_matrix.rooms.contains(room)) {
            const QList<NBCore::MatrixEvent> one{*found};
            editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[room].ingest(one); });
        }
    }
    if (!missing.isEmpty())
        rebuild(room);

    if (!current() || m_gaps.contains(room))
        co_return;
    editHydrated([&](QSet<QString>& rooms) { rooms.insert(room); });
    editRoomLoadErrors([&](QHash<QString, QString>& errors) { errors.remove(room); });
    reconcileStops(room);
    if (!m_queues.value(room).isEmpty())
        co_await drain(room);
}

} // namespace Nembra
