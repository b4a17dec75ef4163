#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/Workspace/Decision.h"
#include "Nembra/Workspace/InboxEntry.h"
#include "Nembra/Workspace/InboxJump.h"
#include "Nembra/Workspace/QuestionDraft.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Portraits/PeoplePortraits.h"
#include "Nembra/Portraits/PortraitCache.h"
#include "Nembra/Dashboard/RoomPortraitEvents.h"
#include "Nembra/Workspace/ReadingSpot.h"
#include "Nembra/Feed/ReadPositions.h"
#include "Nembra/Workspace/FocusState.h"
#include "Nembra/Requests/Clock.h"
#include "Nembra/Workspace/RoomOperation.h"
#include "Nembra/Workspace/RoomTaskUpdates.h"
#include "Nembra/Dashboard/WorkItemRecord.h"
#include "Nembra/Workspace/WorkSelection.h"
#include "Nembra/Dashboard/Attachment.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/Conversation.h"
#include "Nembra/Workspace/Draft.h"
#include "Nembra/Workspace/ExpiredLocation.h"
#include "Nembra/Workspace/MacSync.h"
#include "Nembra/Workspace/MessageCache.h"
#include "Nembra/Workspace/SectionID.h"
#include "Nembra/Workspace/SessionVault.h"
#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Models/Profile.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace NBCore {
class APIClient;
class NetworkSession;
struct LocalTrustPrompt;
} // namespace NBCore

namespace Nembra {

class TaskRecordIndex;
struct CollaborationLink;
struct ReviewReport;

// The application's one model object. Every stored property has its own NOTIFY signal, so a view
// re-reads exactly the properties that changed. An assignment of a value equal to the current one is
// silent when the type has equality, except for the properties whose assignment always notifies (their
// readers rely on being told); an in-place edit (editX) always notifies, even when it changes nothing.
// Everything runs on the main thread; asynchronous operations recognise stale results by the account
// id and the other tokens, checked after every suspension.
class Workspace : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<LoginSession> signedSession READ signedSession NOTIFY signedSessionChanged)
    Q_PROPERTY(std::optional<NBCore::Profile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(NBCore::MatrixState matrix READ matrix WRITE setMatrix NOTIFY matrixChanged)
    Q_PROPERTY(QHash<QString, RoomFeed> feeds READ feeds NOTIFY feedsChanged)
    Q_PROPERTY(QHash<QString, ReadPositions> receipts READ receipts NOTIFY receiptsChanged)
    Q_PROPERTY(QHash<QString, QString> markers READ markers NOTIFY markersChanged)
    Q_PROPERTY(QHash<QString, QSet<QString>> expandedTools READ expandedTools WRITE setExpandedTools NOTIFY expandedToolsChanged)
    Q_PROPERTY(QHash<QString, QHash<QString, ReadingSpot>> reading READ reading WRITE setReading NOTIFY readingChanged)
    Q_PROPERTY(std::optional<InboxJump> inboxJump READ inboxJump WRITE setInboxJump NOTIFY inboxJumpChanged)
    Q_PROPERTY(QList<NBCore::JSONObject> humans READ humans NOTIFY humansChanged)
    Q_PROPERTY(QHash<QString, QString> inviters READ inviters NOTIFY invitersChanged)
    Q_PROPERTY(QHash<QString, Portrait> invitationPictures READ invitationPictures NOTIFY invitationPicturesChanged)
    Q_PROPERTY(QList<NBCore::JSONObject> managers READ managers NOTIFY managersChanged)
    Q_PROPERTY(QList<NBCore::JSONObject> workers READ workers NOTIFY workersChanged)
    Q_PROPERTY(QList<NBCore::JSONObject> teams READ teams NOTIFY teamsChanged)
    Q_PROPERTY(QList<NBCore::JSONObject> tasks READ tasks NOTIFY tasksChanged)
    Q_PROPERTY(bool taskIndexComplete READ taskIndexComplete NOTIFY taskIndexCompleteChanged)
    Q_PROPERTY(RoomTaskUpdates taskUpdates READ taskUpdates WRITE setTaskUpdates NOTIFY taskUpdatesChanged)
    Q_PROPERTY(QUuid cacheEpoch READ cacheEpoch NOTIFY cacheEpochChanged)
    Q_PROPERTY(QList<NBCore::JSONObject> archived READ archived NOTIFY archivedChanged)
    Q_PROPERTY(std::optional<QString> taskNotice READ taskNotice WRITE setTaskNotice NOTIFY taskNoticeChanged)
    Q_PROPERTY(bool changingTask READ changingTask WRITE setChangingTask NOTIFY changingTaskChanged)
    Q_PROPERTY(WorkSelection work READ work WRITE setWork NOTIFY workChanged)
    Q_PROPERTY(std::optional<WorkFile> preview READ preview WRITE setPreview NOTIFY previewChanged)
    Q_PROPERTY(SectionID section READ section NOTIFY sectionChanged)
    Q_PROPERTY(QHash<QString, Draft> drafts READ drafts WRITE setDrafts NOTIFY draftsChanged)
    Q_PROPERTY(QSet<QString> sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QHash<QString, std::shared_ptr<UploadProgress>> uploads READ uploads NOTIFY uploadsChanged)
    Q_PROPERTY(QHash<QString, QList<QueuedDraft>> queues READ queues WRITE setQueues NOTIFY queuesChanged)
    Q_PROPERTY(QSet<QString> hydrating READ hydrating NOTIFY hydratingChanged)
    Q_PROPERTY(QSet<QString> hydrated READ hydrated NOTIFY hydratedChanged)
    Q_PROPERTY(QHash<QString, QString> roomLoadErrors READ roomLoadErrors NOTIFY roomLoadErrorsChanged)
    Q_PROPERTY(QHash<QString, QuestionDraft> questionDrafts READ questionDrafts WRITE setQuestionDrafts NOTIFY questionDraftsChanged)
    Q_PROPERTY(std::optional<QString> resourceError READ resourceError NOTIFY resourceErrorChanged)
    Q_PROPERTY(std::optional<QString> syncError READ syncError NOTIFY syncErrorChanged)
    Q_PROPERTY(QUuid syncRetry READ syncRetry WRITE setSyncRetry NOTIFY syncRetryChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    // ---- rooms, access and navigation
    Q_PROPERTY(std::optional<QString> selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
    Q_PROPERTY(QList<Nembra::Conversation> conversations READ conversations NOTIFY conversationsChanged)
    Q_PROPERTY(QStringList visibleInvites READ visibleInvites NOTIFY roomRulesChanged)
    Q_PROPERTY(std::optional<NBCore::ChatRoom> room READ room NOTIFY roomChanged)
    Q_PROPERTY(QSet<QString> humanIDs READ humanIDs NOTIFY humanIDsChanged)
    Q_PROPERTY(QSet<QString> agentIDs READ agentIDs NOTIFY agentIDsChanged)
    Q_PROPERTY(QStringList copyTeams READ copyTeams NOTIFY copyTeamsChanged)
    // Raised whenever an input of the access and posting rules changes, so that views that call them
    // know to ask again.
    Q_PROPERTY(quint64 roomRulesRevision READ roomRulesRevision NOTIFY roomRulesChanged)

public:
    // A hole in a room's known history: from `cursor` (moving forward while it is filled) to `end`.
    struct HistoryGap {
        QString cursor;
        QString end;
        bool operator==(const HistoryGap&) const = default;
    };
    // One step of the navigation back-stack.
    struct HistoryEntry {
        SectionID section = SectionID::Assistant;
        std::optional<QString> room;
        QString search;
        WorkSelection work;
    };
    // A stop request sent for an agent run and not yet settled.
    struct StopRequest {
        Execution run;
        QString event;
        bool operator==(const StopRequest&) const = default;
    };
    // An answer sent for an approval or question card.
    struct SubmittedAnswer {
        QString source;
        QString event;
        NBCore::JSONObject answer;
    };
    // The last answer attempted for a card, with the transaction it went out under.
    struct AnswerAttempt {
        NBCore::JSONObject content;
        QString transaction;
    };
    // The one pending delayed write of a room to the disk cache.
    using PendingCacheWrite = std::shared_ptr<QTimer>;
    // Asked once for every address whose private root certificate needs the user's confirmation.
    using TrustQuestion = std::function<QCoro::Task<bool>(const NBCore::LocalTrustPrompt&)>;

    // With `restore`, loads the stored session from the vault (`restoring` meanwhile); otherwise the
    // workspace is temporary and never touches the keychain item. Sends no request.
    explicit Workspace(bool restore = true, std::shared_ptr<NBCore::APIClient> api = nullptr,
                       NBCore::NetworkSession* mediaTransport = nullptr, SessionVault vault = SessionVault(),
                       QObject* parent = nullptr);
    ~Workspace() override;

    NBCore::APIClient& api() const { return *m_api; }
    // The client for a task that may outlive the workspace, across its waits.
    std::shared_ptr<NBCore::APIClient> sharedAPI() const { return m_api; }
    // The session of attachment uploads and chat media; the dashboard's unless one was given.
    NBCore::NetworkSession* mediaTransport() const { return m_mediaTransport; }
    PortraitCache& portraits() { return m_portraits; }
    // Decoded chat-image thumbnails, bounded by their decoded bytes.
    QCache<QString, QByteArray>& messageImages() { return m_messageImages; }
    bool temporary() const { return m_temporary; }
    const MessageCache& messageCache() const { return m_messageCache; }

    const std::optional<ExpiredLocation>& expiredLocation() const { return m_expiredLocation; }
    bool resourcesReady() const { return m_resourcesReady; }
    bool checkingRoomAccess() const { return m_checkingRoomAccess; }
    const std::optional<LoginSession>& signedSession() const { return m_signedSession; }
    const std::optional<NBCore::Profile>& profile() const { return m_profile; }
    const NBCore::MatrixState& matrix() const { return m_matrix; }
    const QHash<QString, RoomFeed>& feeds() const { return m_feeds; }
    const QHash<QString, HistoryGap>& gaps() const { return m_gaps; }
    const QHash<QString, ReadPositions>& receipts() const { return m_receipts; }
    const QHash<QString, QString>& markers() const { return m_markers; }
    const QHash<QString, QSet<QString>>& expandedTools() const { return m_expandedTools; }
    const QHash<QString, QHash<QString, ReadingSpot>>& reading() const { return m_reading; }
    const std::optional<InboxJump>& inboxJump() const { return m_inboxJump; }
    const QList<NBCore::JSONObject>& humans() const { return m_humans; }
    const QHash<QString, QString>& inviters() const { return m_inviters; }
    const QHash<QString, Portrait>& invitationPictures() const { return m_invitationPictures; }
    const QSet<QString>& knownPrivateRooms() const { return m_knownPrivateRooms; }
    const QList<NBCore::JSONObject>& managers() const { return m_managers; }
    const QList<NBCore::JSONObject>& workers() const { return m_workers; }
    const QList<NBCore::JSONObject>& teams() const { return m_teams; }
    // A team's title by the core's rule (its display name, else its key); the key itself for a team
    // not listed.
    QString titleOfTeam(const QString& team) const;
    // A task owner as the work area names it: the display name in the task's room, else the user id's
    // local part.
    QString ownerName(const QString& room, const QString& owner) const;
    const QList<NBCore::JSONObject>& tasks() const { return m_tasks; }
    bool taskIndexComplete() const { return m_taskIndexComplete; }
    const RoomTaskUpdates& taskUpdates() const { return m_taskUpdates; }
    const QHash<QString, QUuid>& historyRequests() const { return m_historyRequests; }
    bool cacheLoaded() const { return m_cacheLoaded; }
    bool clearingCache() const { return m_clearingCache; }
    QUuid cacheEpoch() const { return m_cacheEpoch; }
    const QHash<QString, PendingCacheWrite>& cacheWrites() const { return m_cacheWrites; }
    bool archiveLoaded() const { return m_archiveLoaded; }
    const QList<NBCore::JSONObject>& archived() const { return m_archived; }
    const std::optional<QString>& taskNotice() const { return m_taskNotice; }
    bool changingTask() const { return m_changingTask; }
    qint64 resourceRevision() const { return m_resourceRevision; }
    const WorkSelection& work() const { return m_work; }
    const std::optional<WorkFile>& preview() const { return m_preview; }
    const QList<HistoryEntry>& history() const { return m_history; }
    SectionID section() const { return m_section; }
    const QHash<SectionID, QString>& selections() const { return m_selections; }
    const QHash<QString, Draft>& drafts() const { return m_drafts; }
    const QHash<QString, QHash<QString, Draft>>& otherDrafts() const { return m_otherDrafts; }
    const QSet<QString>& sending() const { return m_sending; }
    const QHash<QString, std::shared_ptr<UploadProgress>>& uploads() const { return m_uploads; }
    const QHash<QString, QList<QueuedDraft>>& queues() const { return m_queues; }
    const QHash<QString, QList<StopRequest>>& stopping() const { return m_stopping; }
    const QSet<QString>& hydrating() const { return m_hydrating; }
    const QSet<QString>& hydrated() const { return m_hydrated; }
    const QHash<QString, QString>& roomLoadErrors() const { return m_roomLoadErrors; }
    const QHash<QString, SubmittedAnswer>& submitted() const { return m_submitted; }
    const QSet<QString>& submitting() const { return m_submitting; }
    const QHash<QString, AnswerAttempt>& attempts() const { return m_attempts; }
    const QHash<QString, QuestionDraft>& questionDrafts() const { return m_questionDrafts; }
    const std::optional<QString>& resourceError() const { return m_resourceError; }
    const std::optional<QString>& syncError() const { return m_syncError; }
    QUuid syncRetry() const { return m_syncRetry; }
    const std::optional<QString>& error() const { return m_error; }
    bool loading() const { return m_loading; }
    const QString& search() const { return m_search; }

    // The stored session is still being read from the keychain.
    bool restoring() const { return m_restoring; }
    std::optional<NBCore::AccountSession> session() const;
    // The signed-in Matrix user id; empty when signed out.
    QString user() const;
    bool missingHistory(const QString& room) const { return m_gaps.contains(room); }

    void setMatrix(NBCore::MatrixState value);
    template <typename Change>
    void editMatrix(Change&& change) { edit(m_matrix, &Workspace::matrixChanged, std::forward<Change>(change)); }
    void setExpandedTools(QHash<QString, QSet<QString>> value);
    template <typename Change>
    void editExpandedTools(Change&& change) { edit(m_expandedTools, &Workspace::expandedToolsChanged, std::forward<Change>(change)); }
    void setReading(QHash<QString, QHash<QString, ReadingSpot>> value);
    template <typename Change>
    void editReading(Change&& change) { edit(m_reading, &Workspace::readingChanged, std::forward<Change>(change)); }
    void setInboxJump(std::optional<InboxJump> value);
    void setTaskUpdates(RoomTaskUpdates value);
    template <typename Change>
    void editTaskUpdates(Change&& change) { edit(m_taskUpdates, &Workspace::taskUpdatesChanged, std::forward<Change>(change)); }
    void setTaskNotice(std::optional<QString> value);
    void setChangingTask(bool value);
    void setWork(WorkSelection value);
    template <typename Change>
    void editWork(Change&& change) { edit(m_work, &Workspace::workChanged, std::forward<Change>(change)); }
    void setPreview(std::optional<WorkFile> value);
    void setDrafts(QHash<QString, Draft> value);
    template <typename Change>
    void editDrafts(Change&& change) { edit(m_drafts, &Workspace::draftsChanged, std::forward<Change>(change)); }
    void setQueues(QHash<QString, QList<QueuedDraft>> value);
    template <typename Change>
    void editQueues(Change&& change) { edit(m_queues, &Workspace::queuesChanged, std::forward<Change>(change)); }
    void setQuestionDrafts(QHash<QString, QuestionDraft> value);
    template <typename Change>
    void editQuestionDrafts(Change&& change) { edit(m_questionDrafts, &Workspace::questionDraftsChanged, std::forward<Change>(change)); }
    void setSyncRetry(QUuid value);
    void setError(std::optional<QString> value);
    void setSearch(QString value);

    // ---- review reports (defined in Nembra/ReviewCard)

    // Whether the user may turn issues of an agent's report message into a repair request in the room.
    bool canFollowReview(const NBCore::ChatMessage& message, const QString& room) const;
    // Appends the repair request for the chosen issues to the room's draft; nothing when the user may
    // not follow the review or the message has changed in the feed since the card was drawn.
    void appendReview(const ReviewReport& report, const QSet<QString>& selected, const NBCore::ChatMessage& message,
                      const QString& room);

    // ---- pictures (defined in WorkspacePortraits.cpp)

    // The signed-in user's own picture.
    Portrait accountPortrait() const;
    // What the managers, workers and people lists say of each user, indexed once per change of the lists.
    const PeoplePortraits& people() const;
    // The picture of a user of a room.
    Portrait portrait(const QString& user, const NBCore::ChatRoom& room) const;
    // The one to three pictures that stand for a room.
    QList<Portrait> pictures(const NBCore::ChatRoom& room) const;

    // Signs in; never throws. The outcome shows in `signed` and `error`; a refused trust question ends it
    // quietly. A sign-in that starts while another runs is ignored.
    QCoro::Task<> login(QString matrix, QString controller, QString user, QString password,
                        TrustQuestion confirmTrust = {});
    // Gives up the sign-in that runs: the workspace stops loading at once, and what the servers answer
    // later is dropped (a session they grant is ended on them again).
    void cancelLogin();
    // Renews the dashboard half of the session of `account` with the password typed again. Throws.
    QCoro::Task<> reconnectDashboard(QUuid account, QString password);
    // Clears the vault, resets all state and signs out on the servers; never throws. With `expired`,
    // keeps the user's place for the next sign-in of the same account.
    QCoro::Task<> logout(bool expired = false);

    // ---- Sending, the send queue and stop requests

    // Posts the room's draft, a queued draft, a supplement to `run` or (with `stop`) a stop request for
    // it. One send per room at a time; a second call returns at once. Never throws: every outcome shows
    // in the model.
    QCoro::Task<> send(QString room, std::optional<Execution> run = std::nullopt, bool stop = false,
                       std::optional<QueuedDraft> queued = std::nullopt);
    // Puts the room's draft into its queue behind `run` and leaves a blank draft of the same thread.
    void enqueue(const QString& room, const Execution& run);
    // Sends the room's queued drafts, oldest first, whose runs have ended and whose agents are idle.
    QCoro::Task<> drain(QString room);
    // A stop request for the run is sent and not yet answered.
    bool isStopping(const Execution& run, const QString& room) const;

    // ---- rooms, access and navigation
    //
    // The room list and the rules are computed once after a change of their inputs, on the first read,
    // and every change of an input signals their readers.

    // The selected room of the current section.
    std::optional<QString> selected() const;
    // Selecting from the room list pushes no back-stack entry.
    void setSelected(std::optional<QString> room);
    bool canGoBack() const { return !m_history.isEmpty(); }

    // The room list: the joined, accessible rooms, each once as its first source describes it, most
    // recent activity first.
    const QList<Conversation>& conversations() const;
    // The assistant chats and team group chats of the list, in its order: what the sidebar lists.
    Q_INVOKABLE QList<Nembra::Conversation> listedRooms(const QList<Nembra::Conversation>& list) const;
    // The name of the team whose group chat the room is.
    Q_INVOKABLE std::optional<QString> teamForGroup(const QString& room) const;
    // The task rows as records, in their order.
    const QList<WorkItemRecord>& records() const;
    // The tasks to show for a room, unfinished first; tasks of archived rooms left out.
    QList<WorkItemRecord> roomTasks(const QString& room) const;
    // The pending invitations the user may see, by room id.
    const QStringList& visibleInvites() const;
    // The agent on the other side of an assistant chat.
    std::optional<QString> assistantPeer(const NBCore::ChatRoom& room) const;
    std::optional<ReminderScope> reminderScope(const QString& room) const;
    // The deployment's humans, with the user.
    const QSet<QString>& humanIDs() const;
    // The deployment's managers and workers.
    const QSet<QString>& agentIDs() const;
    // The selected room of the current section, when it is joined and may be shown.
    std::optional<NBCore::ChatRoom> room() const;
    // The teams whose shared files the user may save a copy into.
    const QStringList& copyTeams() const;

    // These rules only shape the interface: the homeserver enforces who may read and post.
    Q_INVOKABLE bool canAccessRoom(const QString& room) const;
    Q_INVOKABLE bool isArchived(const QString& room) const;
    // ---- the tasks and files chat messages link to (over an index of the records, rebuilt per change)
    std::shared_ptr<const TaskRecordIndex> taskIndex() const;
    std::optional<WorkItemRecord> linkedTask(const NBCore::ChatMessage& message, const QString& room) const;
    std::optional<WorkItemRecord> task(const CollaborationLink& link) const;
    std::optional<WorkFile> chatFile(const NBCore::ChatMessage& message, const QString& room) const;

    Q_INVOKABLE bool canPost(const QString& room, const QString& event = QStringLiteral("m.room.message")) const;
    quint64 roomRulesRevision() const { return m_roomRulesRevision; }

    Q_INVOKABLE void switchSection(Nembra::SectionID section);
    // Keeps a present, accessible selection, else picks the section's first listed room of its kind.
    Q_INVOKABLE void selectInitial();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void openRoom(const QString& room);
    void openTask(const WorkItemRecord& item);
    Q_INVOKABLE void showTaskBoard();
    void showCopy(const WorkFile& file);

    // ---- approvals, questions and the inbox (defined in Nembra/Inbox)

    // The state of the decision that `source` carries, from the room and the bookkeeping of answers.
    DecisionStatus status(const Decision& decision, const NBCore::ChatMessage& source) const;
    // The user's own answer object: the one in the room, else the one sent from here that the sync has
    // not brought yet.
    std::optional<NBCore::JSONObject> answer(const Decision& decision, const NBCore::ChatMessage& source) const;
    // Sends the answer to the agent once; a retry of the same `data` reuses its transaction. Never throws:
    // a failure keeps the attempt and shows through `error`.
    QCoro::Task<> submit(Decision decision, NBCore::ChatMessage source, QUuid sessionID, QString body,
                         NBCore::JSONObject data);
    // What waits on the user in the room's loaded messages: actionable decisions, then notices.
    QList<InboxEntry> inbox(const QString& room) const;
    // Shows the entry's message: opens its room unless it is the selected one, and leaves the jump.
    void openInbox(const InboxEntry& entry);
    // How often a decision's status was evaluated, and a room's entries computed.
    quint64 statusEvaluations() const { return m_statusEvaluations; }
    quint64 inboxComputations() const { return m_inboxComputations; }
    // What the rules keep of each room between calls (Nembra/Inbox/DecisionMemo.h).
    struct DecisionMemo;

    // ---- Connection, sync replies, resource refresh, room-history cache and task rooms

    using Token = std::shared_ptr<ConnectionToken>;
    // The connection below must not hide the signal connections of QObject inside the workspace.
    using QObject::connect;

    // The key of the connection that should run now; none while signed out.
    std::optional<ConnectionKey> connectionKey() const;
    // Keeps the workspace synchronised: the sync loop with the resource refresh beside it. Returns once
    // both have stopped; never throws.
    QCoro::Task<> connect(NBCore::AccountSession account, Token token);
    // How the sync loop waits between attempts and after empty replies; tests put in pauses they end
    // themselves. The resource refresh keeps its own half-minute wait.
    using Pause = std::function<QCoro::Task<bool>(Token token, std::chrono::milliseconds duration)>;
    void setPause(Pause pause) { m_pause = std::move(pause); }
    // Merges one sync reply with its read markers and receipts.
    void apply(const MacSync& reply);
    // Folds one sync reply into the rooms, invitations, history gaps and feeds.
    void apply(const NBCore::SyncResponse& response);
    // Builds the room's feed again from its Matrix state (drops it when the room is gone).
    void rebuild(const QString& room);
    void rebuild(const QStringList& rooms);
    // The same, keeping the feeds given already built, beside `rooms`.
    void rebuild(const QStringList& rooms, std::vector<std::optional<RoomFeed>> built);
    // Reloads the deployment's resources; reports its own failures and never throws.
    QCoro::Task<> refresh(NBCore::AccountSession account);
    // Writes the room to the disk cache now; with `trim`, first cuts it in memory to its newest messages.
    void cacheRoom(const QString& room, bool trim = false);
    // Writes every room whose write is still pending, as the application quits.
    void writePendingCaches();
    // Deletes the cache of every account and starts the account's Matrix state afresh.
    QCoro::Task<> clearMessageCache();
    // Archives, restores or deletes a task room after the controller confirms it is allowed. Throws.
    QCoro::Task<> changeRoom(RoomOperation operation, QString room, NBCore::AccountSession account);


    // ---- room history

    // The server operation of a model call, run for the signed-in account.
    using Operation = std::function<QCoro::Task<>(NBCore::AccountSession)>;
    using FailureHandler = std::function<void(const std::exception&)>;
    // Runs the operation for the signed-in account (nothing while signed out). A failure after a change
    // of account or a cancellation is dropped, a 401 signs out as expired, any other goes to the handler
    // or else to `error`. Never throws.
    QCoro::Task<> perform(FailureHandler onFailure, Operation operation, Token cancel = nullptr);
    // Completes one room: its whole state, its history gap and the messages its edits name; then marks
    // it hydrated and runs its deferred stops and sends. One per room at a time; never throws.
    QCoro::Task<> loadState(QString room, Token cancel = nullptr);
    // Opens a room; an archived room the account no longer holds is loaded from the server first.
    QCoro::Task<> openHistory(QString room, Token cancel = nullptr);
    // Makes the room's feed show the event, loading it with its context when needed; whether it does.
    QCoro::Task<bool> locate(QString room, QString event);
    // Loads older history of the room: one page, or with `skipInvisiblePages` up to 8 until the view of
    // `thread` shows something new. False only when a page request failed.
    QCoro::Task<bool> older(QString room, std::optional<QString> thread = std::nullopt,
                            bool skipInvisiblePages = false, Token cancel = nullptr);
    // Moves the read marker and receipt to the event while the user looks at the room; best effort.
    QCoro::Task<> markRead(QString room, QString event);
    // Parks the room's draft under its own view and brings back the one of `thread` (none: main timeline).
    void switchThread(const QString& room, const std::optional<QString>& thread);
    // Where read markers learn whether the user is looking; without one nothing counts as seen.
    void setFocusState(std::shared_ptr<FocusState> focus);
    std::shared_ptr<FocusState> focusState() const { return m_focus; }
    // The wall clock that times and timers read; the system's unless a test sets its own.
    std::shared_ptr<Clock> clock() const { return m_clock; }
    void setClock(std::shared_ptr<Clock> clock);

signals:
    // Another focus state was installed.
    void focusStateChanged();
    // The room's feed was built, rebuilt or removed: told after `feedsChanged`, once per room.
    void roomFeedChanged(const QString& roomID);
    void expiredLocationChanged();
    void resourcesReadyChanged();
    void checkingRoomAccessChanged();
    void signedSessionChanged();
    void profileChanged();
    void matrixChanged();
    void feedsChanged();
    void gapsChanged();
    void receiptsChanged();
    void markersChanged();
    void expandedToolsChanged();
    void readingChanged();
    void inboxJumpChanged();
    void humansChanged();
    void invitersChanged();
    void invitationPicturesChanged();
    void knownPrivateRoomsChanged();
    void managersChanged();
    void workersChanged();
    void teamsChanged();
    void tasksChanged();
    void taskIndexCompleteChanged();
    void taskUpdatesChanged();
    void historyRequestsChanged();
    void cacheLoadedChanged();
    void clearingCacheChanged();
    void cacheEpochChanged();
    void cacheWritesChanged();
    void archiveLoadedChanged();
    void archivedChanged();
    void taskNoticeChanged();
    void changingTaskChanged();
    void resourceRevisionChanged();
    void workChanged();
    void previewChanged();
    void historyChanged();
    void sectionChanged();
    void selectionsChanged();
    void draftsChanged();
    void otherDraftsChanged();
    void sendingChanged();
    void uploadsChanged();
    // The room's upload sent another per cent of its bytes.
    void uploadProgressed(const QString& roomID);
    void queuesChanged();
    void stoppingChanged();
    void hydratingChanged();
    void hydratedChanged();
    void roomLoadErrorsChanged();
    void submittedChanged();
    void submittingChanged();
    void attemptsChanged();
    void questionDraftsChanged();
    void resourceErrorChanged();
    void syncErrorChanged();
    void syncRetryChanged();
    void errorChanged();
    void loadingChanged();
    void searchChanged();
    void restoringChanged();
    void selectedChanged();
    void conversationsChanged();
    void roomRulesChanged();
    void roomChanged();
    void humanIDsChanged();
    void agentIDsChanged();
    void copyTeamsChanged();
    // The sync token went from absent to present: the first reply after sign-in or a cleared cache.
    void matrixConnected(int joinedRooms);

private:
    friend class ExpiredLocation;
    friend class WorkspaceProbe;

    // Marks every queued draft of the room failed, so that nothing more goes out on its own.
    void pauseQueue(const QString& room);
    // Marks the room's queued draft of that transaction failed, if it is still queued.
    void markQueuedFailed(const QString& room, const QString& transaction);
    // Drops the room's stop requests that have been answered, reporting refusals.
    void reconcileStops(const QString& room);
    // Uploads a send's file unless it already has its URI, keeps the URI with the stored draft, checks the
    // room, rights, member and run again and gives the URI; none when the send ends there.
    QCoro::Task<std::optional<QString>> attach(QString room, Attachment file, Draft draft, QString transaction,
                                               QString postingType, std::optional<Execution> run,
                                               NBCore::AccountSession account, QUuid signIn);
    // The room has no history gap and `current` reports the run, with these capabilities, as active.
    bool isActive(const Execution& run, const QString& room, const NBCore::ChatRoom& current) const;
    // The bookkeeping of an accepted send.
    void recordSent(const QString& room, const Draft& draft, const QString& transaction,
                    const std::optional<Execution>& run, bool stop, bool queued, const QString& event);

    void setExpiredLocation(std::optional<ExpiredLocation> value);
    void setResourcesReady(bool value);
    void setCheckingRoomAccess(bool value);
    void setSignedSession(std::optional<LoginSession> value);
    void setProfile(std::optional<NBCore::Profile> value);
    void setFeeds(QHash<QString, RoomFeed> value);
    template <typename Change>
    void editFeeds(Change&& change) { edit(m_feeds, &Workspace::feedsChanged, std::forward<Change>(change)); }
    void setGaps(QHash<QString, HistoryGap> value);
    template <typename Change>
    void editGaps(Change&& change) { edit(m_gaps, &Workspace::gapsChanged, std::forward<Change>(change)); }
    void setReceipts(QHash<QString, ReadPositions> value);
    template <typename Change>
    void editReceipts(Change&& change) { edit(m_receipts, &Workspace::receiptsChanged, std::forward<Change>(change)); }
    void setMarkers(QHash<QString, QString> value);
    template <typename Change>
    void editMarkers(Change&& change) { edit(m_markers, &Workspace::markersChanged, std::forward<Change>(change)); }
    void setHumans(QList<NBCore::JSONObject> value);
    template <typename Change>
    void editHumans(Change&& change) { edit(m_humans, &Workspace::humansChanged, std::forward<Change>(change)); }
    void setInviters(QHash<QString, QString> value);
    template <typename Change>
    void editInviters(Change&& change) { edit(m_inviters, &Workspace::invitersChanged, std::forward<Change>(change)); }
    void setInvitationPictures(QHash<QString, Portrait> value);
    template <typename Change>
    void editInvitationPictures(Change&& change) { edit(m_invitationPictures, &Workspace::invitationPicturesChanged, std::forward<Change>(change)); }
    void setKnownPrivateRooms(QSet<QString> value);
    template <typename Change>
    void editKnownPrivateRooms(Change&& change) { edit(m_knownPrivateRooms, &Workspace::knownPrivateRoomsChanged, std::forward<Change>(change)); }
    void setManagers(QList<NBCore::JSONObject> value);
    template <typename Change>
    void editManagers(Change&& change)
    {
        const QList<NBCore::JSONObject> old = m_managers;
        edit(m_managers, &Workspace::managersChanged, std::forward<Change>(change));
        managersAssigned(old);
    }
    void setWorkers(QList<NBCore::JSONObject> value);
    template <typename Change>
    void editWorkers(Change&& change) { edit(m_workers, &Workspace::workersChanged, std::forward<Change>(change)); }
    void setTeams(QList<NBCore::JSONObject> value);
    template <typename Change>
    void editTeams(Change&& change)
    {
        const QList<NBCore::JSONObject> old = m_teams;
        edit(m_teams, &Workspace::teamsChanged, std::forward<Change>(change));
        teamsAssigned(old);
    }
    void setTasks(QList<NBCore::JSONObject> value);
    template <typename Change>
    void editTasks(Change&& change) { edit(m_tasks, &Workspace::tasksChanged, std::forward<Change>(change)); }
    void setTaskIndexComplete(bool value);
    void setHistoryRequests(QHash<QString, QUuid> value);
    template <typename Change>
    void editHistoryRequests(Change&& change) { edit(m_historyRequests, &Workspace::historyRequestsChanged, std::forward<Change>(change)); }
    void setCacheLoaded(bool value);
    void setClearingCache(bool value);
    void setCacheEpoch(QUuid value);
    void setCacheWrites(QHash<QString, PendingCacheWrite> value);
    template <typename Change>
    void editCacheWrites(Change&& change) { edit(m_cacheWrites, &Workspace::cacheWritesChanged, std::forward<Change>(change)); }
    void setArchiveLoaded(bool value);
    void setArchived(QList<NBCore::JSONObject> value);
    template <typename Change>
    void editArchived(Change&& change) { edit(m_archived, &Workspace::archivedChanged, std::forward<Change>(change)); }
    void setResourceRevision(qint64 value);
    void setHistory(QList<HistoryEntry> value);
    template <typename Change>
    void editHistory(Change&& change) { edit(m_history, &Workspace::historyChanged, std::forward<Change>(change)); }
    void setSection(SectionID value);
    void setSelections(QHash<SectionID, QString> value);
    template <typename Change>
    void editSelections(Change&& change) { edit(m_selections, &Workspace::selectionsChanged, std::forward<Change>(change)); }
    void setOtherDrafts(QHash<QString, QHash<QString, Draft>> value);
    template <typename Change>
    void editOtherDrafts(Change&& change) { edit(m_otherDrafts, &Workspace::otherDraftsChanged, std::forward<Change>(change)); }
    void setSending(QSet<QString> value);
    template <typename Change>
    void editSending(Change&& change) { edit(m_sending, &Workspace::sendingChanged, std::forward<Change>(change)); }
    void setUploads(QHash<QString, std::shared_ptr<UploadProgress>> value);
    template <typename Change>
    void editUploads(Change&& change) { edit(m_uploads, &Workspace::uploadsChanged, std::forward<Change>(change)); }
    void setStopping(QHash<QString, QList<StopRequest>> value);
    template <typename Change>
    void editStopping(Change&& change) { edit(m_stopping, &Workspace::stoppingChanged, std::forward<Change>(change)); }
    void setHydrating(QSet<QString> value);
    template <typename Change>
    void editHydrating(Change&& change) { edit(m_hydrating, &Workspace::hydratingChanged, std::forward<Change>(change)); }
    void setHydrated(QSet<QString> value);
    template <typename Change>
    void editHydrated(Change&& change) { edit(m_hydrated, &Workspace::hydratedChanged, std::forward<Change>(change)); }
    void setRoomLoadErrors(QHash<QString, QString> value);
    template <typename Change>
    void editRoomLoadErrors(Change&& change) { edit(m_roomLoadErrors, &Workspace::roomLoadErrorsChanged, std::forward<Change>(change)); }
    void setSubmitted(QHash<QString, SubmittedAnswer> value);
    template <typename Change>
    void editSubmitted(Change&& change) { edit(m_submitted, &Workspace::submittedChanged, std::forward<Change>(change)); }
    void setSubmitting(QSet<QString> value);
    template <typename Change>
    void editSubmitting(Change&& change) { edit(m_submitting, &Workspace::submittingChanged, std::forward<Change>(change)); }
    void setAttempts(QHash<QString, AnswerAttempt> value);
    template <typename Change>
    void editAttempts(Change&& change) { edit(m_attempts, &Workspace::attemptsChanged, std::forward<Change>(change)); }
    void setResourceError(std::optional<QString> value);
    void setSyncError(std::optional<QString> value);
    void setLoading(bool value);

    template <typename T, typename Signal>
    void assignCompared(T& field, T value, Signal changed)
    {
        const bool same = field == value;
        field = std::move(value);
        if (!same)
            emit(this->*changed)();
    }
    template <typename T, typename Signal>
    void assignAlways(T& field, T value, Signal changed)
    {
        field = std::move(value);
        emit(this->*changed)();
    }
    template <typename T, typename Signal, typename Change>
    void edit(T& field, Signal changed, Change&& change)
    {
        std::forward<Change>(change)(field);
        emit(this->*changed)();
    }

    // The rooms of one manager row: its own room, its leader chat and its direct chats, in that order.
    QStringList managerRoomIDs(const NBCore::JSONObject& manager) const;
    // Every room ever seen as a manager's or a team leader's stays known as private until sign-out.
    void managersAssigned(const QList<NBCore::JSONObject>& old);
    void teamsAssigned(const QList<NBCore::JSONObject>& old);

    QCoro::Task<> restoreSession();

    // ---- Connection, sync replies, resource refresh, room-history cache and task rooms
    friend class WorkspaceSyncProbe;
    bool current(const Token& token) const;
    bool signedIn(const QUuid& account) const;
    QCoro::Task<> refreshLoop(NBCore::AccountSession account, Token token);
    // Completions it starts run under the connection's token.
    void afterReply(const MacSync& reply, const Token& token);
    void clearRoom(const QString& room, bool keepMembership = false);
    void clearTaskSelection(const QSet<QString>& removed);
    bool cacheEligible(const QString& room) const;
    QCoro::Task<> restoreCache(NBCore::AccountSession account);
    void scheduleCacheWrite(const QString& room);
    void discardCache(const QString& room);
    // ---- room history
    QCoro::Task<> completeRoom(QString room, NBCore::AccountSession account, Token cancel);
    QCoro::Task<> loadArchivedRoom(QString room, NBCore::AccountSession account, Token cancel);
    QCoro::Task<> loadContext(QString room, QString event, NBCore::AccountSession account);
    // The ids of the room's bubbles that the view of `thread` shows.
    QSet<QString> visibleIDs(const QString& room, const std::optional<QString>& thread) const;
    std::shared_ptr<FocusState> m_focus;
    std::shared_ptr<Clock> m_clock = Clock::system();
    Pause m_pause = Nembra::pause;
    void cancelCacheWrites();
    // Queues the removal of the cached history of every account but the signed-in one and the expired
    // one whose location is kept. A temporary workspace leaves the disk alone.
    void removeStaleCaches();
    // Everything the workspace knows of the account, back to its starting value, in an order in which
    // no view sees a half-reset workspace.
    void resetForSignOut(const QUuid& account);
    // The account is signed in and no sign-out has begun clearing the keychain.
    bool stillSignedIn(const QUuid& account) const;

    // ---- approvals, questions and the inbox
    // Each room's receipts and own replies by request id, and its inbox entries, kept per feed.
    std::shared_ptr<DecisionMemo> decisionMemo() const;
    QList<InboxEntry> buildInbox(const QString& room) const;
    mutable std::shared_ptr<DecisionMemo> m_decisionMemo;
    mutable quint64 m_statusEvaluations = 0;
    mutable quint64 m_inboxComputations = 0;

    // ---- rooms, access and navigation
    struct RoomIndex;
    struct RoomCaches {
        std::shared_ptr<const RoomIndex> index;
        std::optional<QList<Conversation>> conversations;
        std::optional<QList<WorkItemRecord>> records;
        std::shared_ptr<const TaskRecordIndex> taskIndex;
        std::optional<QSet<QString>> humanIDs;
        std::optional<QSet<QString>> agentIDs;
        std::optional<QStringList> visibleInvites;
        std::optional<QStringList> copyTeams;
        // The user's level and the levels needed, by room.
        QHash<QString, NBCore::JSONObject> powerLevels;
    };
    void observeRoomInputs();
    const RoomIndex& roomIndex() const;
    QList<Conversation> buildConversations() const;
    const NBCore::JSONObject& powerLevels(const NBCore::ChatRoom& room) const;
    void remember();
    mutable RoomCaches m_roomCaches;
    quint64 m_roomRulesRevision = 0;

    std::shared_ptr<NBCore::APIClient> m_api;
    NBCore::NetworkSession* m_mediaTransport;
    SessionVault m_vault;
    std::optional<ExpiredLocation> m_expiredLocation;
    bool m_resourcesReady = false;
    bool m_checkingRoomAccess = false;
    std::optional<LoginSession> m_signedSession;
    PortraitCache m_portraits;
    RoomPortraitIndex m_portraitEvents;
    PeoplePortraitIndex m_peoplePortraits;
    QCache<QString, QByteArray> m_messageImages;
    const bool m_temporary;
    std::optional<NBCore::Profile> m_profile;
    NBCore::MatrixState m_matrix;
    QHash<QString, RoomFeed> m_feeds;
    QHash<QString, HistoryGap> m_gaps;
    QHash<QString, ReadPositions> m_receipts;
    QHash<QString, QString> m_markers;
    QHash<QString, QSet<QString>> m_expandedTools;
    // Archived rooms whose history `openHistory` is loading; a second call for one of them is ignored.
    QSet<QString> m_openingHistory;
    QHash<QString, QHash<QString, ReadingSpot>> m_reading;
    std::optional<InboxJump> m_inboxJump;
    QList<NBCore::JSONObject> m_humans;
    QHash<QString, QString> m_inviters;
    QHash<QString, Portrait> m_invitationPictures;
    QSet<QString> m_knownPrivateRooms;
    QList<NBCore::JSONObject> m_managers;
    QList<NBCore::JSONObject> m_workers;
    QList<NBCore::JSONObject> m_teams;
    QList<NBCore::JSONObject> m_tasks;
    bool m_taskIndexComplete = false;
    RoomTaskUpdates m_taskUpdates;
    QHash<QString, QUuid> m_historyRequests;
    MessageCache m_messageCache;
    bool m_cacheLoaded = false;
    bool m_clearingCache = false;
    QUuid m_cacheEpoch = QUuid::createUuid();
    QHash<QString, PendingCacheWrite> m_cacheWrites;
    bool m_archiveLoaded = false;
    QList<NBCore::JSONObject> m_archived;
    std::optional<QString> m_taskNotice;
    bool m_changingTask = false;
    qint64 m_resourceRevision = 0;
    WorkSelection m_work;
    std::optional<WorkFile> m_preview;
    QList<HistoryEntry> m_history;
    SectionID m_section = SectionID::Assistant;
    QHash<SectionID, QString> m_selections;
    QHash<QString, Draft> m_drafts;
    QHash<QString, QHash<QString, Draft>> m_otherDrafts;
    QSet<QString> m_sending;
    QHash<QString, std::shared_ptr<UploadProgress>> m_uploads;
    QHash<QString, QList<QueuedDraft>> m_queues;
    QHash<QString, QList<StopRequest>> m_stopping;
    QSet<QString> m_hydrating;
    QSet<QString> m_hydrated;
    QHash<QString, QString> m_roomLoadErrors;
    QHash<QString, SubmittedAnswer> m_submitted;
    QSet<QString> m_submitting;
    QHash<QString, AnswerAttempt> m_attempts;
    QHash<QString, QuestionDraft> m_questionDrafts;
    std::optional<QString> m_resourceError;
    std::optional<QString> m_syncError;
    QUuid m_syncRetry = QUuid::createUuid();
    std::optional<QString> m_error;
    bool m_loading = false;
    // Counts sign-ins, so that a cancelled one recognises that it is no longer the current one.
    quint64 m_loginAttempt = 0;
    QString m_search;
    bool m_restoring = false;
    // Sign-outs waiting for the keychain: a renewed session must not be saved behind their back.
    int m_signOutsRunning = 0;
};

} // namespace Nembra
