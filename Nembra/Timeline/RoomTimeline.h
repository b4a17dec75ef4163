#pragma once

#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/ManagerInputs/ManagerSecureInputs.h"
#include "Nembra/ManagerInputs/ManagerSquadEntry.h"
#include "Nembra/Timeline/BubblePresenter.h"
#include "Nembra/Timeline/MessageMenu.h"
#include "Nembra/Timeline/NewTaskNotice.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/ToolStep/RunProcess.h"
#include "Nembra/AgentCards/MessageCards.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/Conversation.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <optional>

namespace Nembra {

class ComposerModel;
class Workspace;

// The view of one open room: its view state, and the values derived from the workspace once per change
// of what they read (at most once per event-loop turn): the feed, the rights, the controllable runs, the
// shown bubbles as rows, the header's tools, the banners and the bottom bar. Made afresh for every room
// that is opened; when it goes, the room is written to the disk cache with trimming.
class RoomTimeline : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("Nembra/Timeline/ComposerModel.h")
    Q_PROPERTY(QString roomID READ roomID CONSTANT)
    Q_PROPERTY(Nembra::TimelineRows* rows READ rows CONSTANT)
    Q_PROPERTY(bool assistant READ assistant CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)
    Q_PROPERTY(QVariantList pictures READ pictures NOTIFY picturesChanged)
    Q_PROPERTY(bool encrypted READ encrypted NOTIFY encryptedChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(bool listHidden READ listHidden WRITE setListHidden NOTIFY listHiddenChanged)
    Q_PROPERTY(QObject* workspace READ workspaceObject CONSTANT)
    Q_PROPERTY(QString navigation READ navigation NOTIFY navigationChanged)
    Q_PROPERTY(QString sidebarTooltip READ sidebarTooltip NOTIFY sidebarTooltipChanged)
    Q_PROPERTY(bool roomTools READ roomTools NOTIFY roomToolsChanged)
    Q_PROPERTY(bool teamTasks READ teamTasks NOTIFY teamTasksChanged)
    Q_PROPERTY(bool assistantTools READ assistantTools NOTIFY assistantToolsChanged)
    Q_PROPERTY(bool taskBadge READ taskBadge NOTIFY taskBadgeChanged)
    Q_PROPERTY(QString taskLabel READ taskLabel NOTIFY taskBadgeChanged)
    Q_PROPERTY(bool lastReadShown READ lastReadShown NOTIFY lastReadShownChanged)
    Q_PROPERTY(bool searching READ searching WRITE setSearching NOTIFY searchingChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool members READ members WRITE setMembers NOTIFY membersChanged)
    Q_PROPERTY(QString infoTab READ infoTab WRITE setInfoTab NOTIFY infoTabChanged)
    Q_PROPERTY(QString anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(QString bottomBar READ bottomBar NOTIFY bottomBarChanged)
    Q_PROPERTY(QString bottomText READ bottomText NOTIFY bottomBarChanged)
    Q_PROPERTY(bool managerInput READ managerInput NOTIFY managerInputChanged)
    Q_PROPERTY(bool squadSent READ squadSent WRITE setSquadSent NOTIFY squadSentChanged)
    Q_PROPERTY(bool deploymentNotice READ deploymentNotice NOTIFY deploymentNoticeChanged)
    Q_PROPERTY(Nembra::ManagerSquadEntry* squads READ squads CONSTANT)
    Q_PROPERTY(Nembra::ManagerSecureInputs* secureInputs READ secureInputs CONSTANT)
    Q_PROPERTY(bool boundary READ hasBoundary NOTIFY lastReadShownChanged)
    Q_PROPERTY(QString webLink READ webLink NOTIFY webLinkChanged)
    Q_PROPERTY(QString webHost READ webHost NOTIFY webLinkChanged)
    Q_PROPERTY(QString retracting READ retracting NOTIFY retractingChanged)
    // The composer of the room's draft and its thread; a new one when the thread changes.
    Q_PROPERTY(Nembra::ComposerModel* composer READ composer NOTIFY composerChanged)
    Q_PROPERTY(Nembra::RoomReading* reading READ reading CONSTANT)
    Q_PROPERTY(Nembra::NewTaskNotice* newTasks READ newTasks CONSTANT)

public:
    RoomTimeline(Workspace* workspace, const Conversation& row, QObject* parent = nullptr);
    ~RoomTimeline() override;

    const QString& roomID() const { return m_row.id; }
    TimelineRows* rows() const { return m_rows; }
    RoomReading* reading() const { return m_reading; }
    NewTaskNotice* newTasks() const { return m_newTasks; }
    bool assistant() const { return m_row.assistant; }
    QString title() const { return m_row.title; }
    QString subtitle() const { return m_row.subtitle; }
    // The room's one to three picture keys, for the header's avatar.
    QVariantList pictures() const { return portraitValues(m_pictures); }
    bool encrypted() const { return m_encrypted; }
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    bool listHidden() const { return m_listHidden; }
    void setListHidden(bool hidden);
    // The Workspace, for the shared controls that call it directly.
    QObject* workspaceObject() const;
    // "rooms" (the room-list popover), "sidebar" (the list toggle) or "" in an assistant chat.
    QString navigation() const;
    QString sidebarTooltip() const;
    // Search, the room's inbox and the last-read jump: all but encrypted rooms.
    bool roomTools() const { return !m_encrypted; }
    bool teamTasks() const { return m_teamTasks; }
    bool assistantTools() const { return m_row.assistant && !m_encrypted; }
    bool taskBadge() const { return m_taskBadge; }
    QString taskLabel() const;
    bool lastReadShown() const;
    bool hasBoundary() const { return m_boundary.has_value(); }
    void setBoundary(std::optional<QString> boundary);
    bool searching() const { return m_searching; }
    void setSearching(bool searching);
    QString search() const { return m_search; }
    void setSearch(const QString& search);
    bool members() const { return m_members; }
    void setMembers(bool open);
    QString infoTab() const { return m_infoTab; }
    void setInfoTab(const QString& tab);
    QString anchor() const { return m_anchor.value_or(QString()); }
    void setAnchor(const QString& anchor);
    QString emptyText() const { return m_emptyText; }
    // "archived", "composer", "readOnly", or "" in an encrypted room.
    QString bottomBar() const { return m_bottomBar; }
    QString bottomText() const;
    bool managerInput() const { return m_manager.has_value(); }
    // The Manager chat this room is, while its tools are shown.
    const std::optional<ManagerChatContext>& manager() const { return m_manager; }
    ManagerSquadEntry* squads() const { return m_squads; }
    ManagerSecureInputs* secureInputs() const { return m_secureInputs; }
    bool squadSent() const { return m_squadSent; }
    void setSquadSent(bool sent);
    bool deploymentNotice() const { return m_squadSent && managerInput(); }
    ComposerModel* composer() const { return m_composer; }

    // ---- derived values, as of the last recompute

    const RoomFeed& feed() const { return m_feed; }
    bool canWrite() const { return m_canWrite; }
    bool canRedact() const { return m_canRedact; }
    // The runs the user may control, each with the bubble that carries its controls.
    const QList<std::pair<Execution, std::optional<QString>>>& runs() const { return m_runs; }
    const QList<ChatBubble>& bubbles() const { return m_bubbles; }
    const std::optional<NBCore::ChatMessage>& awaitingReply() const { return m_awaiting; }
    // How often the derived values were computed.
    int recomputes() const { return m_recomputes; }
    // Computes what a change scheduled at once, instead of on the next turn.
    void flush();

    // Asks for the composer's keyboard focus one turn later, when the action that asks has made its
    // changes; nothing happens if another room has been selected meanwhile.
    Q_INVOKABLE void focusDraft();
    Q_INVOKABLE void toggleList();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void openDetails(const QString& tab);
    // The details on their task tab; a new-task notice that is showing goes.
    Q_INVOKABLE void openTasks();
    Q_INVOKABLE void jumpToBoundary();
    // Scrolls to the message, as a row of the details panel asks, or to the newest end for "end".
    Q_INVOKABLE void jumpTo(const QString& message);
    // Expands or collapses the process of a row; expanding stops following the end.
    Q_INVOKABLE void setExpanded(const QString& key, bool expanded);
    // Asks the agent of the row's live run to stop.
    Q_INVOKABLE void stop(const QString& key);
    // The file a row offers (a task output or the message's media) previewed; its task opened.
    Q_INVOKABLE void openFile(const QString& key);
    Q_INVOKABLE void openTask(const QString& key);
    // The row's file as a WorkFile, for its picture; nothing without one.
    Q_INVOKABLE QVariant attachment(const QString& key) const;
    // The run block of a row, kept while the row stays so that its view state outlives recycled delegates.
    Q_INVOKABLE Nembra::RunProcess* process(const QString& key);
    // The cards under an agent's message; null for the user's own messages and for senders that are no
    // agent of the deployment.
    Q_INVOKABLE Nembra::MessageCards* cards(const QString& key);

    // ---- message content: links, the member card, the context menu and retraction

    // The web link shown in the preview panel beside the conversation; empty while it is closed.
    // As its message wrote it.
    QString webLink() const { return m_webLinkText; }
    QString webHost() const { return m_webLink.host(); }
    // The id of the message the retraction alert asks about; empty while none.
    QString retracting() const { return m_retracting.value_or(QString()); }
    // {id, name} of the member a mention link in the row's text names; empty for any other link.
    Q_INVOKABLE QVariantMap mention(const QString& key, const QString& link) const;
    // Follows a link from a message; `external` when Ctrl was held.
    Q_INVOKABLE void openLink(const QString& link, bool external);
    Q_INVOKABLE void openWebLinkOutside();
    Q_INVOKABLE void closeWebLink();
    // The row's context menu: [{action, text, destructive}], the date entry inert.
    Q_INVOKABLE QVariantList menu(const QString& key) const;
    Q_INVOKABLE void act(const QString& key, const QString& action);
    Q_INVOKABLE void confirmRetract();
    Q_INVOKABLE void cancelRetract();

signals:
    void titleChanged();
    void subtitleChanged();
    void picturesChanged();
    void encryptedChanged();
    void compactChanged();
    void listHiddenChanged();
    void navigationChanged();
    void sidebarTooltipChanged();
    void roomToolsChanged();
    void teamTasksChanged();
    void assistantToolsChanged();
    void taskBadgeChanged();
    void lastReadShownChanged();
    void searchingChanged();
    void searchChanged();
    void membersChanged();
    void infoTabChanged();
    void anchorChanged();
    void emptyTextChanged();
    void bottomBarChanged();
    void managerInputChanged();
    void squadSentChanged();
    void deploymentNoticeChanged();
    void composerChanged();
    // The rows were brought up to date; `arrived` when new content reached the room's feed.
    void rowsBuilt(bool arrived);
    // The header's toggle asks the shell to show or hide the room list.
    void listToggleRequested();
    // Asks the search field for the keyboard focus.
    void searchFocusRequested();
    void webLinkChanged();
    void retractingChanged();

private:
    void schedule();
    void recompute();
    void feedMoved(const QString& room);
    void roomMoved();
    void draftsMoved();
    void rulesMoved();
    void conversationsMoved();
    std::optional<NBCore::ChatRoom> room() const;
    std::optional<QString> thread() const;
    // What the rows were last built from, and what changed in the feed since.
    struct ShownBefore {
        QList<ChatBubble> bubbles;
        // How many bubbles at the start and at the end are the very ones shown now.
        qsizetype head = 0;
        qsizetype tail = 0;
        // Messages and bubbles whose run facts differ from the feed the rows were built from.
        QSet<QString> facts;
        // Messages of the feed that are new or changed; none known: any may be.
        std::optional<QSet<QString>> messages;
        // The feed is the one the rows were built from, so no row's facts changed.
        bool sameFeed = false;
    };
    // How many bubbles at the start and at the end of both lists are the same, by their shared messages.
    static std::pair<qsizetype, qsizetype> sharedEnds(const QList<ChatBubble>& shown, const QList<ChatBubble>& bubbles);
    BubbleScope scope(const NBCore::ChatRoom& room, const ShownBefore& shownBefore) const;
    // Brings the message index to the new feed; the messages it found new or changed.
    std::optional<QSet<QString>> reindex(const QList<NBCore::ChatMessage>& before);
    TimelineRowChange buildRows(const BubbleScope& scope, const ShownBefore& shownBefore);
    const TimelineRowData* rowData(const QString& key) const;
    std::optional<WorkFile> file(const QString& key) const;
    std::optional<Execution> liveRun(const QString& key) const;
    void armWaitTimer();
    // Updates each object a delegate holds from its row, found from `at`, the row of each at the last
    // update, and lets go of those whose row is gone or no longer shows it (`refresh` false).
    template <typename Held>
    void refreshHeld(QHash<QString, Held*>& held, QHash<QString, qsizetype>& at,
                     const std::function<bool(Held&, const TimelineRowData&)>& refresh);
    void updateProcesses();
    void updateProcess(RunProcess& process, const TimelineRowData& data) const;
    void updateCards();
    bool carriesCards(const TimelineRowData& data) const;
    MessageMenuInputs menuInputs(const TimelineRowData& row) const;
    // Gives the composer the runs it may address, making a new one for a new thread.
    void updateComposer();

    QPointer<Workspace> m_workspace;
    Conversation m_row;
    TimelineRows* m_rows;
    RoomReading* m_reading = nullptr;
    NewTaskNotice* m_newTasks;
    // Fires at the deadline of the assistant-wait spinner.
    std::unique_ptr<QObject> m_waitTimer;
    // The room's load, bound to this view.
    std::shared_ptr<ConnectionToken> m_loading;
    bool m_scheduled = false;
    // Whether the search bar was open when the rows were last grouped.
    bool m_groupedSearching = false;
    // The rows are the bubbles' rows in their order, then the run rows.
    bool m_rowsFollowBubbles = false;
    // What the rows were last built with: the bubbles carrying runs, the awaited message, the highlight
    // and the expanded processes.
    QSet<QString> m_builtAnchored;
    std::optional<QString> m_builtAwaiting;
    std::optional<QString> m_builtAnchor;
    QSet<QString> m_builtExpanded;
    // The messages quoted by any row built so far (some perhaps no longer shown).
    QSet<QString> m_quotedEvents;
    // While the search is open, the rows built from this feed under earlier terms, by key: a term that
    // shows a bubble again takes its row from here instead of presenting the bubble again.
    QHash<QString, TimelineRow> m_searchRows;
    int m_recomputes = 0;

    // View state.
    bool m_compact = false;
    bool m_listHidden = false;
    QString m_search;
    bool m_searching = false;
    bool m_squadSent = false;
    std::optional<QString> m_anchor;
    bool m_members = false;
    QString m_infoTab = QStringLiteral("成员");
    std::optional<QString> m_boundary;

    // What the last recompute read, to tell a change of this room from a change of another.
    bool m_storedFeed = false;
    std::optional<QString> m_thread;
    std::optional<NBCore::ChatRoom> m_room;

    // Derived values.
    RoomFeed m_feed;
    MessageIndex m_messageIndex;
    BubbleScope m_scope;
    QList<Portrait> m_pictures;
    bool m_canWrite = false;
    bool m_canRedact = false;
    bool m_mayRedact = false;
    bool m_groupControl = false;
    bool m_archived = false;
    QList<std::pair<Execution, std::optional<QString>>> m_runs;
    QList<ChatBubble> m_bubbles;
    std::optional<NBCore::ChatMessage> m_awaiting;
    bool m_encrypted = false;
    bool m_teamTasks = false;
    bool m_taskBadge = false;
    QString m_emptyText;
    QString m_bottomBar;
    // Row key → the run block handed to its delegate.
    QHash<QString, RunProcess*> m_processes;
    // Where `rowData` found its last row: the rows asked for one after another lie close together, and
    // the first are most often the newest, where the room view opens.
    mutable int m_rowHint = std::numeric_limits<int>::max();
    QHash<QString, qsizetype> m_processRows;
    // Row key → the cards handed to its bubble, and the reload they share.
    QHash<QString, MessageCards*> m_cards;
    QHash<QString, qsizetype> m_cardRows;
    std::optional<ManagerChatContext> m_manager;
    ManagerSquadEntry* m_squads;
    ManagerSecureInputs* m_secureInputs;

    QUrl m_webLink;
    QString m_webLinkText;
    std::optional<QString> m_retracting;
    ComposerModel* m_composer = nullptr;
};

} // namespace Nembra
