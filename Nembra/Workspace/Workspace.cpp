/*
 * Starts the workspace, restores the stored session and holds the setters through which the
 * model's properties change. A setter stores the new value first and signals afterwards, so a
 * reader that asks from within the signal gets the new value. Most of them only choose between
 * comparing and always signalling; those for the session, feeds, managers and teams also do work
 * that depends on the old value, which they read before or keep across the assignment. Small
 * lookups for names, titles and private rooms read the same fields.
 */
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Feed/ParallelWork.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Team/Team.h"

#include <QCoreApplication>

namespace Nembra {

namespace {

// Decoded thumbnails are bounded by their bytes: 24 MiB.
constexpr qint64 messageImageCostLimit = 24 * 1024 * 1024;

// A missing key reads as an empty string, the same as an empty value; the private-room helpers
// below filter both out.
QString text(const NBCore::JSONObject& row, QStringView key)
{
    return row.string(key).value_or(QString());
}

} // namespace

// Without a client a new one is made, and without a media session the dashboard's transport is
// used. That session is held as a plain pointer and not owned, so one passed in has to outlive its
// use here.
Workspace::Workspace(bool restore, std::shared_ptr<NBCore::APIClient> api, NBCore::NetworkSession* mediaTransport,
                     SessionVault vault, QObject* parent)
    : QObject(parent),
      m_api(api ? std::move(api) : std::make_shared<NBCore::APIClient>()),
      m_mediaTransport(mediaTransport ? mediaTransport : &Dashboard::transport()),
      m_vault(std::move(vault)),
      m_temporary(!restore),
      m_messageCache(MessageCache::defaultDirectory())
{
    reservePoolHeaps();
    // QCache adds up the costs given at insertion, so this limit, 25165824, works as a byte limit
    // only if each image is inserted with its byte count as cost.
    m_messageImages.setMaxCost(messageImageCostLimit);
    observeRoomInputs();
    // A window's close and a quit signal both end the event loop: what waits for its timer is written then.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &Workspace::writePendingCaches);
    if (restore) {
        // Set before the coroutine starts, because it runs at once up to its first real suspension
        // and clears the flag itself at its end. The returned task is dropped; the coroutine
        // carries on without it.
        m_restoring = true;
        restoreSession();
    }
}

Workspace::~Workspace() = default;

// Reads the vault and then settles the outcome in a fixed order: error or session first, stale
// caches next, and the end of restoring last. A failure is kept as text and handled after the
// wait, once it is known that the workspace still exists.
QCoro::Task<> Workspace::restoreSession()
{
    QPointer<Workspace> self(this);
    // The coroutine uses its own copy of the vault, so the wait does not depend on a member of a
    // workspace that may be destroyed meanwhile.
    const SessionVault vault = m_vault;
    std::optional<LoginSession> stored;
    std::optional<QString> failure;
    try {
        stored = co_await vault.load();
    } catch (const std::exception& error) {
        failure = userMessage(error);
    }
    // Nothing of the workspace may be touched after the wait until this check has passed.
    if (!self)
        co_return;
    // A sign-in that finished while the keychain answered is newer than what it held.
    if (!m_signedSession) {
        if (failure)
            setError(failure);
        else
            setSignedSession(std::move(stored));
    }
    // Without the keychain's answer nobody knows which account's history is stale.
    if (!failure)
        removeStaleCaches();
    // Cleared only after the session or the error is in place, so a view that reacts to the signal
    // already finds the outcome.
    m_restoring = false;
    emit restoringChanged();
}

std::optional<NBCore::AccountSession> Workspace::session() const
{
    if (!m_signedSession)
        return std::nullopt;
    return m_signedSession->account;
}

QString Workspace::titleOfTeam(const QString& team) const
{
    // A row without a name never equals the key, not even an empty key, because an absent optional
    // differs from any string.
    for (const NBCore::JSONObject& row : m_teams) {
        if (row.string(u"name") == team) {
            // Only the two fields the title needs are filled in, so that the core's own rule picks
            // between them.
            NBCore::Team listed;
            listed.name = team;
            listed.teamName = row.string(u"teamName");
            return listed.title();
        }
    }
    return team;
}

QString Workspace::ownerName(const QString& roomID, const QString& owner) const
{
    QString label = owner;
    const auto room = m_matrix.rooms.constFind(roomID);
    // An unknown room, or an owner who is not among its members, leaves the user id as the label.
    if (room != m_matrix.rooms.cend())
        label = room->members.value(owner, owner);
    if (label.startsWith(u'@')) {
        const qsizetype colon = label.indexOf(u':');
        // For "@ann:host" the colon is at 4, so 3 characters from position 1 give "ann". Without a
        // colon the length is -1, which takes all the rest. A display name that begins with "@" is
        // cut the same way.
        label = label.mid(1, colon < 0 ? -1 : colon - 1);
    }
    return label;
}

QString Workspace::user() const
{
    return m_signedSession ? m_signedSession->account.userID() : QString();
}

QStringList Workspace::managerRoomIDs(const NBCore::JSONObject& manager) const
{
    QStringList rooms{text(manager, u"roomID"), text(manager, u"leaderDMRoomID")};
    // Direct chats are looked up in the present Matrix state, so the same row can yield more rooms
    // later than it did before.
    rooms += m_matrix.directRooms.value(text(manager, u"matrixUserID"));
    rooms.removeAll(QString());
    return rooms;
}

// Called after the managers have been replaced, with the list from before. Rooms are only ever
// added here, so a manager who drops out of the list leaves the rooms behind as known. The old
// rows are looked up again as well, which picks up direct chats that appeared since they were
// assigned.
void Workspace::managersAssigned(const QList<NBCore::JSONObject>& old)
{
    QStringList rooms;
    for (const NBCore::JSONObject& row : old + m_managers)
        rooms += managerRoomIDs(row);
    editKnownPrivateRooms([&](QSet<QString>& known) { known.unite(QSet<QString>(rooms.begin(), rooms.end())); });
}

void Workspace::teamsAssigned(const QList<NBCore::JSONObject>& old)
{
    QSet<QString> rooms;
    // Leader chats come from the old and the new rows alike, so replacing a team or its leader
    // chat does not lose the earlier room.
    for (const NBCore::JSONObject& row : old + m_teams) {
        const QString leader = text(row, u"leaderDMRoomID");
        if (!leader.isEmpty())
            rooms.insert(leader);
    }
    editKnownPrivateRooms([&](QSet<QString>& known) { known.unite(rooms); });
}

// Ends the present generation of cache work: a fresh epoch marks what still runs as outdated, and
// the delayed writes are dropped.
void Workspace::cancelCacheWrites()
{
    // The completions of the old generation end at their next check and leave the set alone.
    setHydrating({});
    setCacheEpoch(QUuid::createUuid());
    // The timers are shared pointers that others may hold, so emptying the table alone would not
    // be sure to keep them from firing.
    for (const PendingCacheWrite& write : std::as_const(m_cacheWrites))
        write->stop();
    setCacheWrites({});
}

void Workspace::setExpiredLocation(std::optional<ExpiredLocation> value)
{
    assignAlways(m_expiredLocation, std::move(value), &Workspace::expiredLocationChanged);
}

void Workspace::setResourcesReady(bool value)
{
    assignCompared(m_resourcesReady, std::move(value), &Workspace::resourcesReadyChanged);
}

void Workspace::setCheckingRoomAccess(bool value)
{
    assignCompared(m_checkingRoomAccess, std::move(value), &Workspace::checkingRoomAccessChanged);
}

void Workspace::setSignedSession(std::optional<LoginSession> value)
{
    // Only account ids are compared. Renewing the session of the same account keeps the rendered
    // texts, while signing in, signing out or changing account drops them. This comes before the
    // signal, so that readers do not fetch texts of the previous account.
    const auto account = [](const std::optional<LoginSession>& session) {
        return session ? std::optional(session->account.id()) : std::nullopt;
    };
    // Rendered message texts belong to the account that read them.
    if (account(value) != account(m_signedSession))
        ChatMemberText::forgetCached();
    assignAlways(m_signedSession, std::move(value), &Workspace::signedSessionChanged);
}

void Workspace::setProfile(std::optional<NBCore::Profile> value)
{
    assignAlways(m_profile, std::move(value), &Workspace::profileChanged);
}

void Workspace::setMatrix(NBCore::MatrixState value)
{
    assignAlways(m_matrix, std::move(value), &Workspace::matrixChanged);
}

// Works out which rooms differ before the old table is overwritten, then signals the whole table
// and after it the single rooms. With old rooms A and B and new rooms B and C, where B shares its
// data, A and C are reported.
void Workspace::setFeeds(QHash<QString, RoomFeed> value)
{
    // A room's entry changed unless both hold it and share its bubbles and messages.
    QStringList changed;
    for (auto feed = m_feeds.cbegin(); feed != m_feeds.cend(); ++feed) {
        const auto next = value.constFind(feed.key());
        // Sharing is tested instead of content, which costs the same for a feed of any length. A
        // feed rebuilt with equal content therefore still counts as changed.
        if (next == value.cend() || !next->bubbles.isSharedWith(feed->bubbles) || !next->messages.isSharedWith(feed->messages))
            changed.append(feed.key());
    }
    for (auto feed = value.cbegin(); feed != value.cend(); ++feed) {
        // Rooms in both tables were judged above, so only new ones are added and no room is listed
        // twice.
        if (!m_feeds.contains(feed.key()))
            changed.append(feed.key());
    }
    assignAlways(m_feeds, std::move(value), &Workspace::feedsChanged);
    for (const QString& room : std::as_const(changed))
        emit roomFeedChanged(room);
}

void Workspace::setFocusState(std::shared_ptr<FocusState> focus)
{
    // Compares the pointers: installing the same object again is silent, whatever has changed
    // inside it.
    if (focus == m_focus)
        return;
    m_focus = std::move(focus);
    emit focusStateChanged();
}

void Workspace::setClock(std::shared_ptr<Clock> clock)
{
    // A null clock brings back the system's, so `m_clock` never becomes null here. No signal tells
    // of the change.
    m_clock = clock ? std::move(clock) : Clock::system();
}

void Workspace::setGaps(QHash<QString, HistoryGap> value)
{
    // Gaps compare by cursor and end, so moving the cursor alone is enough to signal.
    assignCompared(m_gaps, std::move(value), &Workspace::gapsChanged);
}

void Workspace::setReceipts(QHash<QString, ReadPositions> value)
{
    assignAlways(m_receipts, std::move(value), &Workspace::receiptsChanged);
}

void Workspace::setMarkers(QHash<QString, QString> value)
{
    assignCompared(m_markers, std::move(value), &Workspace::markersChanged);
}

void Workspace::setExpandedTools(QHash<QString, QSet<QString>> value)
{
    assignCompared(m_expandedTools, std::move(value), &Workspace::expandedToolsChanged);
}

void Workspace::setReading(QHash<QString, QHash<QString, ReadingSpot>> value)
{
    assignCompared(m_reading, std::move(value), &Workspace::readingChanged);
}

void Workspace::setInboxJump(std::optional<InboxJump> value)
{
    assignCompared(m_inboxJump, std::move(value), &Workspace::inboxJumpChanged);
}

void Workspace::setHumans(QList<NBCore::JSONObject> value)
{
    assignCompared(m_humans, std::move(value), &Workspace::humansChanged);
}

void Workspace::setInviters(QHash<QString, QString> value)
{
    assignCompared(m_inviters, std::move(value), &Workspace::invitersChanged);
}

void Workspace::setInvitationPictures(QHash<QString, Portrait> value)
{
    assignCompared(m_invitationPictures, std::move(value), &Workspace::invitationPicturesChanged);
}

void Workspace::setKnownPrivateRooms(QSet<QString> value)
{
    assignCompared(m_knownPrivateRooms, std::move(value), &Workspace::knownPrivateRoomsChanged);
}

// The old list is kept across the assignment for `managersAssigned`, which runs even when the new
// list is equal. Listeners of `managersChanged` run before the known private rooms have grown;
// they hear of those through `knownPrivateRoomsChanged`, which follows in any case.
void Workspace::setManagers(QList<NBCore::JSONObject> value)
{
    const QList<NBCore::JSONObject> old = m_managers;
    assignCompared(m_managers, std::move(value), &Workspace::managersChanged);
    managersAssigned(old);
}

void Workspace::setWorkers(QList<NBCore::JSONObject> value)
{
    assignCompared(m_workers, std::move(value), &Workspace::workersChanged);
}

// Takes the same steps in the same order as `setManagers`: assign, signal, then add the leader
// chats of both lists to the known private rooms.
void Workspace::setTeams(QList<NBCore::JSONObject> value)
{
    const QList<NBCore::JSONObject> old = m_teams;
    assignCompared(m_teams, std::move(value), &Workspace::teamsChanged);
    teamsAssigned(old);
}

void Workspace::setTasks(QList<NBCore::JSONObject> value)
{
    assignCompared(m_tasks, std::move(value), &Workspace::tasksChanged);
}

void Workspace::setTaskIndexComplete(bool value)
{
    assignCompared(m_taskIndexComplete, std::move(value), &Workspace::taskIndexCompleteChanged);
}

void Workspace::setTaskUpdates(RoomTaskUpdates value)
{
    // RoomTaskUpdates declares no equality, so there is nothing to compare and a refresh that
    // finds no change still signals.
    assignAlways(m_taskUpdates, std::move(value), &Workspace::taskUpdatesChanged);
}

void Workspace::setHistoryRequests(QHash<QString, QUuid> value)
{
    assignCompared(m_historyRequests, std::move(value), &Workspace::historyRequestsChanged);
}

void Workspace::setCacheLoaded(bool value)
{
    assignCompared(m_cacheLoaded, std::move(value), &Workspace::cacheLoadedChanged);
}

void Workspace::setClearingCache(bool value)
{
    assignCompared(m_clearingCache, std::move(value), &Workspace::clearingCacheChanged);
}

void Workspace::setCacheEpoch(QUuid value)
{
    assignCompared(m_cacheEpoch, std::move(value), &Workspace::cacheEpochChanged);
}

void Workspace::setCacheWrites(QHash<QString, PendingCacheWrite> value)
{
    // The table's values are shared pointers, so a room given another timer counts as a change,
    // while restarting a timer it already has does not.
    assignCompared(m_cacheWrites, std::move(value), &Workspace::cacheWritesChanged);
}

void Workspace::setArchiveLoaded(bool value)
{
    assignCompared(m_archiveLoaded, std::move(value), &Workspace::archiveLoadedChanged);
}

void Workspace::setArchived(QList<NBCore::JSONObject> value)
{
    assignCompared(m_archived, std::move(value), &Workspace::archivedChanged);
}

void Workspace::setTaskNotice(std::optional<QString> value)
{
    assignCompared(m_taskNotice, std::move(value), &Workspace::taskNoticeChanged);
}

void Workspace::setChangingTask(bool value)
{
    assignCompared(m_changingTask, std::move(value), &Workspace::changingTaskChanged);
}

void Workspace::setResourceRevision(qint64 value)
{
    assignCompared(m_resourceRevision, std::move(value), &Workspace::resourceRevisionChanged);
}

void Workspace::setWork(WorkSelection value)
{
    // WorkSelection has no equality either, so storing an unchanged selection makes its readers
    // look again.
    assignAlways(m_work, std::move(value), &Workspace::workChanged);
}

void Workspace::setPreview(std::optional<WorkFile> value)
{
    assignAlways(m_preview, std::move(value), &Workspace::previewChanged);
}

void Workspace::setHistory(QList<HistoryEntry> value)
{
    // The signal also serves `canGoBack`, which is worked out from whether this list is empty.
    assignAlways(m_history, std::move(value), &Workspace::historyChanged);
}

void Workspace::setSection(SectionID value)
{
    assignCompared(m_section, std::move(value), &Workspace::sectionChanged);
}

void Workspace::setSelections(QHash<SectionID, QString> value)
{
    assignCompared(m_selections, std::move(value), &Workspace::selectionsChanged);
}

void Workspace::setDrafts(QHash<QString, Draft> value)
{
    assignAlways(m_drafts, std::move(value), &Workspace::draftsChanged);
}

void Workspace::setOtherDrafts(QHash<QString, QHash<QString, Draft>> value)
{
    assignAlways(m_otherDrafts, std::move(value), &Workspace::otherDraftsChanged);
}

void Workspace::setSending(QSet<QString> value)
{
    assignCompared(m_sending, std::move(value), &Workspace::sendingChanged);
}

void Workspace::setUploads(QHash<QString, std::shared_ptr<UploadProgress>> value)
{
    // Compares which progress objects are present, not how far they have got; `uploadProgressed`
    // reports the advance.
    assignCompared(m_uploads, std::move(value), &Workspace::uploadsChanged);
}

void Workspace::setQueues(QHash<QString, QList<QueuedDraft>> value)
{
    assignAlways(m_queues, std::move(value), &Workspace::queuesChanged);
}

void Workspace::setStopping(QHash<QString, QList<StopRequest>> value)
{
    // StopRequest could be compared, but this setter signals even for an equal table.
    assignAlways(m_stopping, std::move(value), &Workspace::stoppingChanged);
}

void Workspace::setHydrating(QSet<QString> value)
{
    assignCompared(m_hydrating, std::move(value), &Workspace::hydratingChanged);
}

void Workspace::setHydrated(QSet<QString> value)
{
    assignCompared(m_hydrated, std::move(value), &Workspace::hydratedChanged);
}

void Workspace::setRoomLoadErrors(QHash<QString, QString> value)
{
    assignCompared(m_roomLoadErrors, std::move(value), &Workspace::roomLoadErrorsChanged);
}

void Workspace::setSubmitted(QHash<QString, SubmittedAnswer> value)
{
    assignAlways(m_submitted, std::move(value), &Workspace::submittedChanged);
}

void Workspace::setSubmitting(QSet<QString> value)
{
    assignCompared(m_submitting, std::move(value), &Workspace::submittingChanged);
}

void Workspace::setAttempts(QHash<QString, AnswerAttempt> value)
{
    assignAlways(m_attempts, std::move(value), &Workspace::attemptsChanged);
}

void Workspace::setQuestionDrafts(QHash<QString, QuestionDraft> value)
{
    assignAlways(m_questionDrafts, std::move(value), &Workspace::questionDraftsChanged);
}

void Workspace::setResourceError(std::optional<QString> value)
{
    assignCompared(m_resourceError, std::move(value), &Workspace::resourceErrorChanged);
}

void Workspace::setSyncError(std::optional<QString> value)
{
    assignCompared(m_syncError, std::move(value), &Workspace::syncErrorChanged);
}

void Workspace::setSyncRetry(QUuid value)
{
    // Giving it a newly created id is enough to signal, since a fresh id differs from the one
    // before.
    assignCompared(m_syncRetry, std::move(value), &Workspace::syncRetryChanged);
}

void Workspace::setError(std::optional<QString> value)
{
    // The same message twice in a row signals once. For it to be announced again, the error has to
    // be reset to none in between.
    assignCompared(m_error, std::move(value), &Workspace::errorChanged);
}

void Workspace::setLoading(bool value)
{
    assignCompared(m_loading, std::move(value), &Workspace::loadingChanged);
}

void Workspace::setSearch(QString value)
{
    assignCompared(m_search, std::move(value), &Workspace::searchChanged);
}

} // namespace Nembra
