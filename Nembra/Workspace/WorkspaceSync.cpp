// The connection of one signed-in account: the sync loop with the resource refresh beside it.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Requests/ErrorMessage.h"
#include "NBCore/APIClient/APIClient.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace Nembra {

namespace {

// One coroutine per connection asks for a sync reply, applies it to the workspace, lets
// afterReply() reload or drain rooms, and asks again from the batch the state now holds. A second
// coroutine, refreshLoop(), runs beside it and is awaited before the connection finishes. They
// share a token whose key combines account, cache generation and retry count; after a suspension
// the sync loop compares that key with the workspace before it goes on. A failed request becomes a
// visible error and a pause, while an unauthorized one logs the account out.
constexpr std::chrono::seconds reconnectPause{3};
constexpr std::chrono::seconds refreshPause{30};
// A long poll that comes back this soon with nothing did not wait for news: asking again at once would
// spin as fast as the server answers. The pause before the next one grows from the first to the longest.
constexpr std::chrono::seconds promptReply{1};
constexpr std::chrono::milliseconds firstEmptyPause{1000};
constexpr std::chrono::milliseconds longestEmptyPause{30'000};

// A missing batch, a missing event list and an empty list all count as no events.
bool hasEvents(const std::optional<NBCore::EventBatch>& batch)
{
    return batch && batch->events && !batch->events->isEmpty();
}

// Whether a reply leaves the account as it was: no event in any room or account data, no unread count,
// no invitation or left room.
bool bringsNothing(const MacSync& reply)
{
    if (hasEvents(reply.sync.account_data))
        return false;
    const std::optional<NBCore::SyncResponse::Rooms>& rooms = reply.sync.rooms;
    if (!rooms)
        return true;
    if ((rooms->invite && !rooms->invite->isEmpty()) || (rooms->leave && !rooms->leave->isEmpty()))
        return false;
    const QHash<QString, NBCore::SyncResponse::JoinedRoom> joined = rooms->join.value_or(
        QHash<QString, NBCore::SyncResponse::JoinedRoom>());
    return std::none_of(joined.cbegin(), joined.cend(), [](const NBCore::SyncResponse::JoinedRoom& room) {
        const bool timeline = room.timeline && room.timeline->events && !room.timeline->events->isEmpty();
        // The unread counts are judged by their presence alone, so a room whose counts went back
        // to zero still counts as news.
        return timeline || hasEvents(room.state) || hasEvents(room.ephemeral) || hasEvents(room.account_data)
            || room.unread_notifications;
    });
}

// How long to wait after a failed request: what a rate limit asks (already capped), else the
// reconnect pause.
std::chrono::milliseconds retryPause(const std::exception_ptr& failure)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again and the catch clauses
    // pick the case by type.
    try {
        std::rethrow_exception(failure);
    } catch (const NBCore::APIClient::RateLimit& limit) {
        return std::chrono::seconds(limit.seconds());
    } catch (...) {
        return reconnectPause;
    }
}

// A failure of a type other than APIError answers false, so connect() pauses and retries instead
// of logging out.
bool isUnauthorized(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NBCore::APIError& error) {
        return error.isUnauthorized();
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return userMessage(error);
    } catch (...) {
        return QString();
    }
}

} // namespace

// The retry count is part of the key so that a retry by the same account, with the same cache,
// still gives a different key and ends the running connection.
std::optional<ConnectionKey> Workspace::connectionKey() const
{
    if (!m_signedSession)
        return std::nullopt;
    return ConnectionKey{m_signedSession->account.id(), m_cacheEpoch, m_syncRetry};
}

bool Workspace::signedIn(const QUuid& account) const
{
    return m_signedSession && m_signedSession->account.id() == account;
}

// The key is compared as well as the flag, so a token is already out of date when the workspace
// has changed but nothing has cancelled it yet.
bool Workspace::current(const Token& token) const
{
    return !token->cancelled() && connectionKey() == token->key();
}

// Account and token are taken by value because the coroutine outlives the call: a reference
// parameter could dangle after the first suspension.
QCoro::Task<> Workspace::connect(NBCore::AccountSession account, Token token)
{
    // The workspace can be destroyed while this coroutine is suspended, so self is tested after an
    // await before members are touched again.
    QPointer<Workspace> self(this);
    if (!current(token))
        co_return;
    // A new sign-in, a new cache generation or the user's retry ends this connection at once, pauses
    // included.
    const auto keyWatch = [this, raw = token.get()] {
        if (connectionKey() != raw->key())
            raw->cancel();
    };
    // The token is the context object of these connections. They vanish together with it, so the
    // raw pointer in the lambda cannot outlive its target.
    QObject::connect(this, &Workspace::signedSessionChanged, token.get(), keyWatch);
    QObject::connect(this, &Workspace::cacheEpochChanged, token.get(), keyWatch);
    QObject::connect(this, &Workspace::syncRetryChanged, token.get(), keyWatch);
    setCheckingRoomAccess(!m_resourcesReady);
    // A QCoro task starts at once: the refresh runs up to its first suspension here, before the
    // first sync request goes out.
    QCoro::Task<> refreshing = refreshLoop(account, token);

    std::chrono::milliseconds emptyPause{0};
    while (self && current(token)) {
        const QUuid epoch = m_cacheEpoch;
        // Without a batch the request is a first sync, which may answer quickly for good reason;
        // it is kept out of the empty-reply pause below.
        const bool longPoll = m_matrix.nextBatch.has_value();
        QElapsedTimer asked;
        asked.start();
        std::optional<MacSync> reply;
        // C++ does not allow co_await inside a catch handler, so the failure is stored and dealt
        // with after the block.
        std::exception_ptr failure;
        try {
            // The token aborts a held poll as soon as the connection ends.
            reply = co_await RequestHelpers::macSync(*m_api, account, m_matrix.nextBatch, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // This comes before the failure is looked at, so a poll aborted by the token ends the loop
        // without showing an error.
        if (!self || !current(token))
            break;
        if (failure) {
            if (isUnauthorized(failure)) {
                co_await logout(true);
                break;
            }
            setSyncError(QStringLiteral("重连中 · ") + describe(failure));
            // A false result from the pause ends the connection. Otherwise the loop asks again,
            // and emptyPause keeps its value across the failure.
            if (!co_await m_pause(token, retryPause(failure)))
                break;
            continue;
        }
        // A reply requested under an older cache generation belongs to a state that no longer exists.
        if (m_cacheEpoch != epoch)
            continue;
        apply(*reply);
        // Restoring suspends again, hence the second check before afterReply() works on the room
        // state.
        co_await restoreCache(account);
        if (!self || !current(token))
            break;
        afterReply(*reply, token);
        // Quick empty replies in a row wait 1, 2, 4, 8, 16 and then 30 seconds: doubling zero
        // gives zero, which the clamp raises to the first pause, and 32 is cut to the longest. Any
        // other reply sets the pause back to zero.
        if (longPoll && asked.elapsed() < std::chrono::milliseconds(promptReply).count() && bringsNothing(*reply))
            emptyPause = std::clamp(emptyPause * 2, firstEmptyPause, longestEmptyPause);
        else
            emptyPause = std::chrono::milliseconds(0);
        if (emptyPause.count() > 0 && !co_await m_pause(token, emptyPause))
            break;
    }
    co_await std::move(refreshing);
}

// Expects the reply to be applied already, since it reads the encryption flag, feeds and queues
// from the workspace and takes only the changes from the reply.
void Workspace::afterReply(const MacSync& reply, const Token& token)
{
    const std::optional<NBCore::SyncResponse::Rooms>& rooms = reply.sync.rooms;
    const QHash<QString, NBCore::SyncResponse::JoinedRoom> joined =
        rooms && rooms->join ? *rooms->join : QHash<QString, NBCore::SyncResponse::JoinedRoom>();
    for (auto room = joined.cbegin(); room != joined.cend(); ++room) {
        const auto held = m_matrix.rooms.constFind(room.key());
        const std::optional<NBCore::SyncResponse::Timeline>& timeline = room.value().timeline;
        // An encrypted room loses its cache whenever it appears in a reply. Other rooms are
        // written only for timeline events, so a reply with receipts alone causes no write.
        if (held != m_matrix.rooms.cend() && held->encrypted)
            discardCache(room.key());
        else if (timeline && timeline->events && !timeline->events->isEmpty())
            scheduleCacheWrite(room.key());
    }

    // Read before the error is cleared in the next step, otherwise a reconnection could not be
    // told from an ordinary reply.
    const bool reconnected = m_syncError.has_value();
    setSyncError(std::nullopt);
    selectInitial();

    if (const std::optional<QString> open = selected()) {
        const auto entry = joined.constFind(*open);
        const std::optional<NBCore::SyncResponse::Timeline> timeline =
            entry != joined.cend() ? entry->timeline : std::nullopt;
        bool reload = reconnected && m_roomLoadErrors.contains(*open);
        // A limited timeline means the server left out events before it, so the open room has a
        // gap. An absent flag compares unequal to true.
        reload = reload || (timeline && timeline->limited == true);
        const auto feed = m_feeds.constFind(*open);
        if (!reload && timeline && timeline->events && feed != m_feeds.cend()) {
            for (const NBCore::MatrixEvent& event : *timeline->events) {
                const QString* replaced = event.replacementIDPtr();
                // The event replaces one that the feed lists as missing, so the new content has
                // nothing to attach to until the room is loaded again.
                if (feed->missing.contains(replaced ? *replaced : QString())) {
                    reload = true;
                    break;
                }
            }
        }
        if (reload)
            loadState(*open, token);
    }

    // Both key sets are needed: a room can be stopping without having an entry in the queues.
    QSet<QString> waiting(m_queues.keyBegin(), m_queues.keyEnd());
    waiting.unite(QSet<QString>(m_stopping.keyBegin(), m_stopping.keyEnd()));
    for (const QString& room : waiting) {
        if (m_queues.value(room).isEmpty() && !m_stopping.contains(room))
            continue;
        // A room that lacks history is loaded in this round instead of drained.
        if (missingHistory(room))
            loadState(room, token);
        else
            drain(room);
    }
}

void Workspace::apply(const MacSync& reply)
{
    // Taken before the sync part is applied, because that step can set the batch; the signal at
    // the end depends on the change from none to some.
    const bool firstReply = !m_matrix.nextBatch;
    apply(reply.sync);
    if (!reply.markers.isEmpty()) {
        editMarkers([&](QHash<QString, QString>& markers) {
            for (auto marker = reply.markers.cbegin(); marker != reply.markers.cend(); ++marker)
                markers.insert(marker.key(), marker.value());
        });
    }
    if (!reply.receipts.isEmpty()) {
        editReceipts([&](QHash<QString, ReadPositions>& receipts) {
            // Receipts are merged into the positions already held, whereas a marker above replaces
            // the earlier one of its room.
            for (auto room = reply.receipts.cbegin(); room != reply.receipts.cend(); ++room)
                receipts[room.key()].merge(room.value());
        });
    }
    if (firstReply && m_matrix.nextBatch)
        emit matrixConnected(int(m_matrix.rooms.size()));
}

QCoro::Task<> Workspace::refreshLoop(NBCore::AccountSession account, Token token)
{
    QPointer<Workspace> self(this);
    // Only the account is compared here; a new cache generation or a retry reaches this loop
    // through the cancelled token.
    while (self && !token->cancelled() && signedIn(account.id())) {
        co_await refresh(account);
        if (!self)
            co_return;
        if (!co_await pause(token, refreshPause))
            co_return;
    }
}

} // namespace Nembra
