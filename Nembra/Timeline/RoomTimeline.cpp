#include "Nembra/Timeline/RoomTimeline.h"

#include "NBCore/Conversation/AssistantAddressing.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/History/ThreadView.h"
#include "Nembra/Requests/QueuedWork.h"
#include "Nembra/Workspace/Workspace.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

namespace Nembra {

namespace {

const QString groupControl = QStringLiteral("dez.udizir.group_control");

template <typename Value, typename Signal>
void assign(RoomTimeline* timeline, Value& member, Value value, Signal signal)
{
    if (member == value)
        return;
    member = std::move(value);
    emit(timeline->*signal)();
}

// The messages and bubbles whose run facts (stop, phase, step count, elapsed time) differ between two
// feeds of one room, found from the feeds' tables instead of by asking for every bubble.
QSet<QString> changedFacts(const RoomFeed& before, const RoomFeed& now)
{
    QSet<QString> changed;
    // The feed builder shares a table that did not change.
    const auto compare = [&changed](const auto& was, const auto& is, const auto& same) {
        if (was.isSharedWith(is))
            return;
        qsizetype matched = 0;
        for (auto it = is.cbegin(); it != is.cend(); ++it) {
            const auto found = was.constFind(it.key());
            if (found == was.cend()) {
                changed.insert(it.key());
                continue;
            }
            ++matched;
            if (!same(*found, *it))
                changed.insert(it.key());
        }
        if (matched < was.size())
            for (auto it = was.cbegin(); it != was.cend(); ++it)
                if (!is.contains(it.key()))
                    changed.insert(it.key());
    };
    const auto equal = [](const auto& a, const auto& b) { return a == b; };
    compare(before.phases, now.phases, equal);
    compare(before.elapsedSeconds(), now.elapsedSeconds(), equal);
    compare(before.process, now.process, [](const auto& a, const auto& b) { return a.size() == b.size(); });
    if (before.stopped != now.stopped) {
        for (const QString& id : now.stopped)
            if (!before.stopped.contains(id))
                changed.insert(id);
        for (const QString& id : before.stopped)
            if (!now.stopped.contains(id))
                changed.insert(id);
    }
    return changed;
}

} // namespace

RoomTimeline::RoomTimeline(Workspace* workspace, const Conversation& row, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_row(row), m_rows(new TimelineRows(this)),
      m_newTasks(new NewTaskNotice(workspace, row.id, row.assistant,
                                   [this] { return m_searching || thread().has_value(); }, this)),
      m_squads(new ManagerSquadEntry([this](bool sent) { setSquadSent(sent); }, {}, this)),
      m_secureInputs(new ManagerSecureInputs(workspace->clock(), workspace->focusState(), this))
{
    connect(workspace, &Workspace::roomFeedChanged, this, &RoomTimeline::feedMoved);
    connect(workspace, &Workspace::matrixChanged, this, &RoomTimeline::roomMoved);
    connect(workspace, &Workspace::draftsChanged, this, &RoomTimeline::draftsMoved);
    connect(workspace, &Workspace::conversationsChanged, this, &RoomTimeline::conversationsMoved);
    connect(workspace, &Workspace::roomRulesChanged, this, &RoomTimeline::rulesMoved);
    for (auto signal : {&Workspace::hydratedChanged, &Workspace::sendingChanged, &Workspace::stoppingChanged,
                        &Workspace::agentIDsChanged, &Workspace::profileChanged, &Workspace::signedSessionChanged,
                        &Workspace::managersChanged, &Workspace::taskUpdatesChanged,
                        &Workspace::expandedToolsChanged, &Workspace::archivedChanged,
                        &Workspace::gapsChanged, &Workspace::selectedChanged, &Workspace::teamsChanged,
                        &Workspace::tasksChanged, &Workspace::humansChanged, &Workspace::workersChanged})
        connect(workspace, signal, this, &RoomTimeline::schedule);
    m_thread = thread();
    recompute();
    // Loads the room's state and fills its history gap, after which its runs may be controlled.
    m_loading = std::make_shared<ConnectionToken>(ConnectionKey{});
    workspace->loadState(m_row.id, m_loading);
    m_reading = new RoomReading(workspace, this);
    // The composer of the moment takes the keyboard back, for instance when the search closes.
    connect(m_reading, &RoomReading::composerFocusRequested, this, &RoomTimeline::focusDraft);
}

RoomTimeline::~RoomTimeline()
{
    // The reading position is saved while this view can still tell what it shows.
    delete m_reading;
    m_loading->cancel();
    // Leaving the room drops older history loaded beyond the cache limit.
    if (m_workspace)
        m_workspace->cacheRoom(m_row.id, true);
}

// ---- change detection

void RoomTimeline::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &RoomTimeline::flush, Qt::QueuedConnection);
}

void RoomTimeline::flush()
{
    if (m_scheduled)
        recompute();
}

void RoomTimeline::feedMoved(const QString& room)
{
    if (room == m_row.id)
        schedule();
}

void RoomTimeline::roomMoved()
{
    const std::optional<NBCore::ChatRoom> now = room();
    const bool same = now.has_value() == m_room.has_value() &&
                      (!now || (now->members == m_room->members && now->encrypted == m_room->encrypted &&
                                now->accessRevision == m_room->accessRevision &&
                                now->receivedBy == m_room->receivedBy &&
                                now->messageRevision() == m_room->messageRevision() &&
                                now->avatarURL == m_room->avatarURL && now->memberAvatars == m_room->memberAvatars));
    if (!same)
        schedule();
}

void RoomTimeline::rulesMoved()
{
    // The rules of every room are told at once; only this room's rights are read here.
    if (m_workspace->canPost(m_row.id) != m_canWrite ||
        m_workspace->canPost(m_row.id, QStringLiteral("m.room.redaction")) != m_mayRedact ||
        m_workspace->canPost(m_row.id, groupControl) != m_groupControl ||
        m_workspace->isArchived(m_row.id) != m_archived)
        schedule();
}

void RoomTimeline::draftsMoved()
{
    // The composer writes the draft's text on every keystroke; only its thread is read here.
    if (thread() != m_thread)
        schedule();
}

void RoomTimeline::conversationsMoved()
{
    for (const Conversation& entry : m_workspace->conversations()) {
        if (entry.id != m_row.id)
            continue;
        const Conversation before = m_row;
        m_row = entry;
        if (before.title != entry.title)
            emit titleChanged();
        if (before.subtitle != entry.subtitle)
            emit subtitleChanged();
        return;
    }
}

std::optional<NBCore::ChatRoom> RoomTimeline::room() const
{
    if (!m_workspace)
        return std::nullopt;
    const auto& rooms = m_workspace->matrix().rooms;
    const auto found = rooms.constFind(m_row.id);
    return found == rooms.cend() ? std::nullopt : std::optional(*found);
}

std::optional<QString> RoomTimeline::thread() const
{
    if (!m_workspace)
        return std::nullopt;
    const auto draft = m_workspace->drafts().constFind(m_row.id);
    return draft == m_workspace->drafts().cend() ? std::nullopt : draft->thread;
}

// ---- derivation

void RoomTimeline::recompute()
{
    m_scheduled = false;
    if (!m_workspace)
        return;
    ++m_recomputes;
    Workspace& ws = *m_workspace;
    releaseAside(std::exchange(m_room, room()));
    m_thread = thread();
    const NBCore::ChatRoom shown = m_room.value_or(NBCore::ChatRoom(m_row.id));

    // The feed the workspace keeps; a room without one gets a feed built from the room as it is now.
    const auto& feeds = ws.feeds();
    RoomFeed before = m_feed;
    const std::optional<QString> receipt = m_feed.receipt;
    ShownBefore shownBefore{
        .bubbles = m_bubbles, .head = 0, .tail = 0, .facts = {}, .messages = QSet<QString>(), .sameFeed = false};
    if (const auto stored = feeds.constFind(m_row.id); stored != feeds.cend()) {
        const bool rebuilt = !m_storedFeed || !stored->bubbles.isSharedWith(m_feed.bubbles);
        m_storedFeed = true;
        if (rebuilt)
            m_feed = *stored;
    } else {
        m_storedFeed = false;
        m_feed = RoomFeed(shown, ws.agentIDs());
    }
    // A search open without a term reads the new feed's tool texts while the user types.
    if (m_searching && m_search.isEmpty())
        m_feed.prepareSearch();
    if (!m_feed.messages.isSharedWith(before.messages))
        shownBefore.messages = reindex(before.messages);
    if (!m_feed.bubbles.isSharedWith(before.bubbles))
        shownBefore.facts = changedFacts(before, m_feed);
    shownBefore.sameFeed = m_feed.bubbles.isSharedWith(before.bubbles) && m_feed.messages.isSharedWith(before.messages);
    // The last hold on the former feed may be this one.
    releaseAside(std::move(before));

    assign(this, m_encrypted, shown.encrypted, &RoomTimeline::encryptedChanged);
    m_canWrite = ws.canPost(m_row.id);
    m_mayRedact = ws.canPost(m_row.id, QStringLiteral("m.room.redaction"));
    m_canRedact = m_canWrite && m_mayRedact;
    m_groupControl = ws.canPost(m_row.id, groupControl);
    m_archived = ws.isArchived(m_row.id);

    const QString user = ws.user();
    m_runs.clear();
    if (m_canWrite && ws.hydrated().contains(m_row.id) && m_room) {
        for (const Execution& run : m_feed.active(*m_room, user, ws.agentIDs()))
            if (!run.group || m_groupControl)
                m_runs.append({run, m_feed.controlAnchor(run)});
    }

    updateComposer();

    if (!m_thread && m_search.isEmpty()) {
        m_bubbles = m_feed.bubbles;
    } else {
        m_bubbles.clear();
        const NBCore::ChatRoom* held = m_room ? &*m_room : nullptr;
        // The term as typed, as plain text: a bubble's own text or the texts of one of its tool steps.
        const std::vector<bool> matching = m_feed.matching(m_search);
        for (qsizetype i = 0; i < m_feed.bubbles.size(); ++i) {
            const ChatBubble& bubble = m_feed.bubbles.at(i);
            if (matching[std::size_t(i)] && (!m_thread || showsInThread(bubble, *m_thread, held)))
                m_bubbles.append(bubble);
        }
    }
    // Only the user's last message and what follows it can be awaiting a reply.
    qsizetype own = m_bubbles.size();
    while (own > 0 && m_bubbles.at(own - 1).message.sender() != user)
        --own;
    QList<NBCore::ChatMessage> messages;
    if (own > 0) {
        messages.reserve(m_bubbles.size() - own + 1);
        for (qsizetype i = own - 1; i < m_bubbles.size(); ++i)
            messages.append(m_bubbles.at(i).message);
    }
    m_awaiting = m_room ? NBCore::awaitingAssistantReply(*m_room, messages, user, ws.agentIDs()) : std::nullopt;

    std::tie(shownBefore.head, shownBefore.tail) = sharedEnds(shownBefore.bubbles, m_bubbles);
    const BubbleScope next = scope(shown, shownBefore);
    assign(this, m_pictures, ws.pictures(shown), &RoomTimeline::picturesChanged);
    TimelineRowChange change = buildRows(next, shownBefore);
    const qsizetype built = change.head + change.middle.size() + change.tail;
    m_rows->update(std::move(change));
    // The receipt names the latest content: it moves with a new message and with whatever grows in one
    // (an edit, a run's steps), not with a change of which bubbles are shown.
    emit rowsBuilt(m_feed.receipt != receipt);
    // A repeated key leaves a row out, after which rows and bubbles no longer pair up by place.
    m_rowsFollowBubbles = m_rows->rowCount() == built;
    m_scope = next;
    updateProcesses();
    updateCards();
    armWaitTimer();

    QString empty;
    if (m_bubbles.isEmpty() && (m_runs.isEmpty() || !m_search.isEmpty() || m_thread))
        empty = m_search.isEmpty() ? QStringLiteral("暂无消息") : QStringLiteral("未找到匹配消息");
    assign(this, m_emptyText, empty, &RoomTimeline::emptyTextChanged);

    bool archived = false;
    for (const NBCore::JSONObject& row : ws.archived())
        archived = archived || FeedContent::text(row, u"room_id") == m_row.id;
    const QString bottom = m_encrypted ? QString()
                           : archived  ? QStringLiteral("archived")
                           : m_canWrite ? QStringLiteral("composer")
                                        : QStringLiteral("readOnly");
    assign(this, m_bottomBar, bottom, &RoomTimeline::bottomBarChanged);
    if (bottom != u"composer")
        m_composer->panelGone();

    const bool notice = deploymentNotice();
    const bool hadManager = managerInput();
    m_manager = ManagerChatContext::find(ws, m_row.id, m_searching || m_thread);
    // A new or vanished Manager chat starts the squad tools over.
    m_squads->setContext(m_manager);
    m_secureInputs->update(m_manager, m_bubbles);
    if (hadManager != managerInput())
        emit managerInputChanged();
    if (notice != deploymentNotice())
        emit deploymentNoticeChanged();

    assign(this, m_teamTasks, !m_encrypted && ws.teamForGroup(m_row.id).has_value(), &RoomTimeline::teamTasksChanged);
    assign(this, m_taskBadge, ws.taskUpdates().pending.contains(m_row.id), &RoomTimeline::taskBadgeChanged);
    emit roomToolsChanged();
    emit assistantToolsChanged();
}

void RoomTimeline::armWaitTimer()
{
    m_waitTimer.reset();
    if (!m_awaiting || !m_workspace)
        return;
    using namespace std::chrono;
    const auto deadline = NBCore::assistantWaitDeadline(*m_awaiting);
    const qint64 milliseconds = ceil<std::chrono::milliseconds>(deadline.time_since_epoch()).count();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(milliseconds);
    if (at > m_workspace->clock()->now())
        m_waitTimer = m_workspace->clock()->singleShot(at, [this] { schedule(); });
}

} // namespace Nembra
