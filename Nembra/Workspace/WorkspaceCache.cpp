// When the disk cache of room history is read, written, trimmed and deleted.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Requests/ErrorMessage.h"

#include <QPointer>

namespace Nembra {

namespace {

constexpr std::chrono::seconds cacheWriteDelay{1};

} // namespace

// Asked before each read, restore and write, since access, archiving and gaps can change in
// between. A room with a history gap is left out, as are encrypted rooms.
bool Workspace::cacheEligible(const QString& room) const
{
    if (m_temporary || m_clearingCache || !m_archiveLoaded || m_checkingRoomAccess || !canAccessRoom(room)
        || isArchived(room))
        return false;
    const auto held = m_matrix.rooms.constFind(room);
    return held != m_matrix.rooms.cend() && !held->encrypted && !m_gaps.contains(room);
}

// Merges saved history into the joined rooms once per load. The account is taken by value so that
// it outlives the suspension.
QCoro::Task<> Workspace::restoreCache(NBCore::AccountSession account)
{
    if (m_temporary || m_clearingCache || m_cacheLoaded || !m_archiveLoaded || m_checkingRoomAccess
        || !m_matrix.nextBatch)
        co_return;
    QPointer<Workspace> self(this);
    // Set before the read suspends, so a second call meanwhile returns at once.
    setCacheLoaded(true);
    const QUuid epoch = m_cacheEpoch;
    QSet<QString> joined;
    for (auto room = m_matrix.rooms.keyBegin(); room != m_matrix.rooms.keyEnd(); ++room) {
        if (cacheEligible(*room))
            joined.insert(*room);
    }
    const QHash<QString, CachedHistory> snapshots = co_await m_messageCache.read(account.id(), joined);
    // The workspace may be gone, signed out or moved to another cache epoch by now; self is tested
    // first because the other checks read members.
    if (!self || !signedIn(account.id()) || m_cacheEpoch != epoch)
        co_return;

    QSet<QString> marked;
    for (const CachedHistory& snapshot : snapshots) {
        if (snapshot.requiresDirectory == true)
            marked.insert(snapshot.roomID);
    }
    // The marks go in before the loop below, because canAccessRoom reads them to hide rooms that
    // no team or manager row names.
    if (!marked.isEmpty())
        editKnownPrivateRooms([&](QSet<QString>& known) { known.unite(marked); });
    for (const QString& room : QSet<QString>(m_knownPrivateRooms)) {
        if (!canAccessRoom(room))
            clearRoom(room, true);
    }
    const std::optional<QString> open = selected();
    for (const CachedHistory& snapshot : snapshots) {
        // Checked again, since the marks just added or a change during the read may have ruled the
        // room out. Passing also means the room is held, so the lookup below does not create an
        // empty one.
        if (!cacheEligible(snapshot.roomID))
            continue;
        editMatrix([&](NBCore::MatrixState& matrix) { RoomHistory::restoreHistory(matrix.rooms[snapshot.roomID], snapshot); });
        const bool onScreen = snapshot.roomID == open;
        cacheRoom(snapshot.roomID, !onScreen);
        // The open room is written untrimmed, which leaves its feed as it was: show the merged history.
        if (onScreen)
            rebuild(snapshot.roomID);
    }
    // Rooms without a snapshot get their first write here; scheduleCacheWrite drops the ineligible
    // ones.
    for (const QString& room : m_matrix.rooms.keys()) {
        if (!snapshots.contains(room))
            scheduleCacheWrite(room);
    }
}

void Workspace::scheduleCacheWrite(const QString& room)
{
    if (!m_cacheLoaded || !cacheEligible(room) || m_cacheWrites.contains(room))
        return;
    // Released with deleteLater: the last reference may go inside the timer's own timeout.
    PendingCacheWrite timer(new QTimer, [](QTimer* pending) { pending->deleteLater(); });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<Workspace> self(this);
    QObject::connect(timer.get(), &QTimer::timeout, this, [self, room] {
        if (!self)
            return;
        // Read when the timer fires, as the user may have opened or left the room since it was
        // scheduled.
        const std::optional<QString> open = self->selected();
        self->cacheRoom(room, room != open);
    });
    // Started before the move below, which leaves timer empty.
    timer->start(cacheWriteDelay);
    editCacheWrites([&](QHash<QString, PendingCacheWrite>& writes) { writes.insert(room, std::move(timer)); });
}

void Workspace::cacheRoom(const QString& room, bool trim)
{
    // The local reference keeps the timer alive while its entry is removed, even when this call
    // comes from its own timeout. The pending write is dropped even if the room turns out to be
    // ineligible.
    if (const PendingCacheWrite pending = m_cacheWrites.value(room)) {
        pending->stop();
        editCacheWrites([&](QHash<QString, PendingCacheWrite>& writes) { writes.remove(room); });
    }
    if (!m_cacheLoaded || !cacheEligible(room) || !m_signedSession || !m_matrix.rooms.contains(room))
        return;
    NBCore::ChatRoom copy = m_matrix.rooms.value(room);
    if (trim && copy.messages().size() > RoomHistory::cacheLimit) {
        // State events are collected before the trim, so that retainRoomDetails can fold their
        // details back in afterwards.
        QList<NBCore::MatrixEvent> details;
        for (const NBCore::MatrixEvent& event : copy.events()) {
            if (event.state_key())
                details.append(event);
        }
        RoomHistory::trimHistory(copy);
        retainRoomDetails(copy, details);
        // A detail the message list reads drops it; an empty ingestion then builds it again once.
        copy.ingest({});
        // The trimmed copy also replaces the room in memory, so the feed rebuilt below shows the
        // same shortened history that is saved.
        editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room, copy); });
    }
    m_messageCache.save(copy, m_signedSession->account.id(), m_knownPrivateRooms.contains(room));
    if (trim)
        rebuild(room);
}

void Workspace::writePendingCaches()
{
    const std::optional<QString> open = selected();
    // keys() returns a copy, which matters because cacheRoom removes entries from m_cacheWrites.
    for (const QString& room : m_cacheWrites.keys())
        cacheRoom(room, room != open);
}

void Workspace::removeStaleCaches()
{
    if (m_temporary)
        return;
    QSet<QUuid> kept;
    // The expired session's account is kept alongside the signed-in one; with neither, the set
    // passed on is empty.
    if (m_signedSession)
        kept.insert(m_signedSession->account.id());
    if (m_expiredLocation)
        kept.insert(m_expiredLocation->account());
    m_messageCache.removeAccountsExcept(kept);
}

void Workspace::discardCache(const QString& room)
{
    // Stopped before the removal, or the timer could save the room again afterwards.
    if (const PendingCacheWrite pending = m_cacheWrites.value(room)) {
        pending->stop();
        editCacheWrites([&](QHash<QString, PendingCacheWrite>& writes) { writes.remove(room); });
    }
    if (m_signedSession)
        m_messageCache.remove(room, m_signedSession->account.id());
}

QCoro::Task<> Workspace::clearMessageCache()
{
    if (m_clearingCache)
        co_return;
    QPointer<Workspace> self(this);
    // Makes cacheEligible false for every room, so nothing is scheduled or saved while the
    // clearing is suspended.
    setClearingCache(true);
    const std::optional<QUuid> account =
        m_signedSession ? std::optional(m_signedSession->account.id()) : std::nullopt;
    // Dropping the references only queues the timers for deletion, so they are stopped first to
    // keep them from firing before that.
    for (const PendingCacheWrite& write : std::as_const(m_cacheWrites))
        write->stop();
    setCacheWrites({});
    std::optional<QString> failure;
    try {
        co_await m_messageCache.clear();
    } catch (const std::exception& error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    const std::optional<QUuid> now = m_signedSession ? std::optional(m_signedSession->account.id()) : std::nullopt;
    // On failure the rooms and feeds stay as they were and only the error is shown. If the account
    // changed during the wait, the state now belongs to another session and is left alone.
    if (failure) {
        setError(failure);
    } else if (now == account) {
        // Lets restoreCache run again once a sync has supplied a new token.
        setCacheLoaded(false);
        setMatrix(NBCore::MatrixState());
        setFeeds({});
        setGaps({});
        setReceipts({});
        setMarkers({});
        setReading({});
        setRoomLoadErrors({});
        setHydrated({});
        // Last: the new generation starts a connection at once, and its first sync must find the state
        // above, without a token, so that it asks for everything again.
        cancelCacheWrites();
    }
    setClearingCache(false);
}

} // namespace Nembra
