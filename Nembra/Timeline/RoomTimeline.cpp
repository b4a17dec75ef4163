#include "Nembra/Timeline/RoomTimeline.h"

#include "Nembra/ChatMemberText/ChatMemberText.h"

#include "NBCore/Conversation/AssistantAddressing.h"
#include "Nembra/Feed/FeedContent.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/History/ThreadView.h"
#include "Nembra/Workspace/Workspace.h"

#include <QThreadPool>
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

BubbleFacts factsOf(const ChatBubble& bubble, const RoomFeed& feed, const MessageIndex& index,
                    const std::optional<QString>& quoteEvent)
{
    const QString& id = bubble.message.id();
    BubbleFacts facts;
    facts.stopped = feed.stopped.contains(id) || feed.stopped.contains(bubble.id);
    if (const auto phase = feed.phases.constFind(id); phase != feed.phases.cend())
        facts.phase = *phase;
    if (const auto steps = feed.process.constFind(id); steps != feed.process.cend())
        facts.steps = steps->size();
    facts.elapsed = feed.elapsedLabel(id);
    if (quoteEvent)
        if (const NBCore::ChatMessage* quoted = index.find(*quoteEvent, feed.messages))
            facts.quoted = *quoted;
    return facts;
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

// Equal texts, told at once when both share one buffer, as the ids and texts of unchanged bubbles do.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Lets go of a value away from the interface thread: when this is the last hold on a room's events or
// feed, freeing them would hold up the frame.
template <typename Value>
void releaseAside(Value value)
{
    auto held = std::make_shared<Value>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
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

std::pair<qsizetype, qsizetype> RoomTimeline::sharedEnds(const QList<ChatBubble>& shown,
                                                         const QList<ChatBubble>& bubbles)
{
    const auto sameBubble = [](const ChatBubble& a, const ChatBubble& b) {
        return a.message.isSharedWith(b.message) && a.streaming == b.streaming && sameText(a.id, b.id) &&
               sameText(a.text, b.text);
    };
    const qsizetype shorter = std::min(bubbles.size(), shown.size());
    qsizetype head = 0;
    while (head < shorter && sameBubble(shown[head], bubbles[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && sameBubble(shown[shown.size() - 1 - tail], bubbles[bubbles.size() - 1 - tail]))
        ++tail;
    return {head, tail};
}

BubbleScope RoomTimeline::scope(const NBCore::ChatRoom& room, const ShownBefore& shownBefore) const
{
    Workspace& ws = *m_workspace;
    BubbleScope scope;
    scope.user = ws.user();
    scope.agents = ws.agentIDs();
    scope.members = room.members;
    scope.membersHash = ChatMemberText::membersKey(room.members);
    scope.assistant = m_row.assistant;
    if (m_row.assistant)
        scope.peer = ws.assistantPeer(room);
    scope.groupRead = NBCore::usesGroupReadStatus(ws.matrix(), m_row.id, m_row.assistant);
    for (const WorkItemRecord& record : ws.records())
        scope.taskTitles.insert(record.id(), record.title());
    // When bubbles were only added, the senders are those of before and of the new bubbles; their
    // pictures are asked again all the same.
    const bool onlyAdded = shownBefore.head + shownBefore.tail == shownBefore.bubbles.size();
    QSet<QString> senders;
    if (onlyAdded)
        for (auto it = m_scope.pictures.cbegin(); it != m_scope.pictures.cend(); ++it)
            senders.insert(it.key());
    // Runs of one sender are common: the previous sender is skipped without a lookup.
    const QString* last = nullptr;
    for (qsizetype i = onlyAdded ? shownBefore.head : 0; i < m_bubbles.size() - (onlyAdded ? shownBefore.tail : 0); ++i) {
        const QString& sender = m_bubbles.at(i).message.sender();
        if (!last || sender != *last)
            senders.insert(sender);
        last = &sender;
    }
    for (const QString& sender : std::as_const(senders))
        scope.pictures.insert(sender, ws.portrait(sender, room));
    return scope;
}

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

    // The feed the workspace keeps; a room without one gets a feed built once and kept until it does.
    const auto& feeds = ws.feeds();
    RoomFeed before = m_feed;
    ShownBefore shownBefore{.bubbles = m_bubbles, .head = 0, .tail = 0, .facts = {}, .messages = QSet<QString>()};
    if (const auto stored = feeds.constFind(m_row.id); stored != feeds.cend()) {
        const bool rebuilt = !m_storedFeed || !stored->bubbles.isSharedWith(m_feed.bubbles);
        m_storedFeed = true;
        m_builtFeed.reset();
        if (rebuilt)
            m_feed = *stored;
    } else {
        m_storedFeed = false;
        if (!m_builtFeed) {
            m_builtFeed = RoomFeed(shown, ws.agentIDs());
            m_feed = *m_builtFeed;
        }
    }
    if (!m_feed.messages.isSharedWith(before.messages))
        shownBefore.messages = reindex(before.messages);
    if (!m_feed.bubbles.isSharedWith(before.bubbles))
        shownBefore.facts = changedFacts(before, m_feed);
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
        // The term as typed, as plain text: a bubble's own text or the summary of one of its tool steps.
        for (const ChatBubble& bubble : m_feed.bubbles)
            if ((!m_thread || showsInThread(bubble, *m_thread, held)) &&
                (m_search.isEmpty() || bubble.text.contains(m_search, Qt::CaseInsensitive) ||
                 m_feed.matchesTool(bubble.message.id(), m_search)))
                m_bubbles.append(bubble);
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

std::optional<QSet<QString>> RoomTimeline::reindex(const QList<NBCore::ChatMessage>& before)
{
    const QList<NBCore::ChatMessage>& now = m_feed.messages;
    // A new message or an older page leaves the indexed messages in one piece, shared with the new feed:
    // only the new ones are added, and an older page moves the rest down by its length.
    qsizetype prepended = 0;
    QHash<QString, qsizetype>& stored = m_messageIndex.stored;
    if (!before.isEmpty() && !stored.isEmpty()) {
        const qsizetype grown = now.size() - before.size();
        const auto sameID = [](const NBCore::ChatMessage& a, const NBCore::ChatMessage& b) {
            return a.isSharedWith(b) || a.id() == b.id();
        };
        while (prepended <= grown && !sameID(now.at(prepended), before.first()))
            ++prepended;
        bool kept = prepended <= grown;
        QSet<QString> changed;
        for (qsizetype i = 0; kept && i < before.size(); ++i) {
            const NBCore::ChatMessage& message = now.at(prepended + i);
            if (message.isSharedWith(before.at(i)))
                continue;
            kept = message.id() == before.at(i).id();
            changed.insert(message.id());
        }
        if (kept) {
            m_messageIndex.base += prepended;
            const qsizetype base = m_messageIndex.base;
            // An id held twice keeps its later position, as a full build does.
            for (qsizetype i = prepended - 1; i >= 0; --i) {
                changed.insert(now.at(i).id());
                if (!stored.contains(now.at(i).id()))
                    stored.insert(now.at(i).id(), i - base);
            }
            for (qsizetype i = prepended + before.size(); i < now.size(); ++i) {
                changed.insert(now.at(i).id());
                stored.insert(now.at(i).id(), i - base);
            }
            return changed;
        }
    }
    m_messageIndex = MessageIndex();
    stored.reserve(now.size());
    for (qsizetype i = 0; i < now.size(); ++i)
        stored.insert(now.at(i).id(), i);
    return std::nullopt;
}

TimelineRowChange RoomTimeline::buildRows(const BubbleScope& scope, const ShownBefore& shownBefore)
{
    Workspace& ws = *m_workspace;
    const QList<TimelineRow>& old = m_rows->rows();
    const QList<ChatBubble>& shown = shownBefore.bubbles;
    const bool sameScope = scope == m_scope;
    const bool sameGrouping = sameScope && m_groupedSearching == m_searching;
    const qsizetype count = m_bubbles.size();

    // The bubbles that are the very ones shown before, at the same place from the start and from the end;
    // their rows are kept as they are unless something they show changed. Only the bubbles between are
    // matched by key.
    const bool keepsEnds = sameGrouping && m_rowsFollowBubbles;
    const qsizetype head = keepsEnds ? shownBefore.head : 0;
    const qsizetype tail = keepsEnds ? shownBefore.tail : 0;
    const qsizetype middleEnd = count - tail;
    // Where a bubble of the common end stood before.
    const qsizetype shift = shown.size() - count;

    QHash<QString, qsizetype> oldIndex;
    qsizetype cursor = head;
    const qsizetype indexedEnd = head + tail > 0 ? shown.size() - tail : old.size();
    // Rows keep their order, so the previous row of a key is nearly always the next one in the old list.
    const auto previous = [&](const QString& key) -> qsizetype {
        if (cursor < indexedEnd && old[cursor].key == key)
            return cursor++;
        if (oldIndex.isEmpty())
            for (qsizetype i = head; i < indexedEnd; ++i)
                oldIndex.insert(old[i].key, i);
        const auto at = oldIndex.constFind(key);
        if (at == oldIndex.cend())
            return -1;
        cursor = *at + 1;
        return *at;
    };

    const QSet<QString> expanded = ws.expandedTools().value(m_row.id);
    const bool sending = ws.sending().contains(m_row.id);
    const bool gap = ws.missingHistory(m_row.id);
    const auto controls = [&](TimelineRowData& data, const std::optional<Execution>& run) {
        data.place.stopping = run && ws.isStopping(*run, m_row.id);
        data.place.stoppable = run && run->stop() && !data.place.stopping && !sending && !gap;
    };
    QHash<QString, Execution> anchored;
    for (const auto& [run, anchor] : m_runs)
        if (anchor && !anchored.contains(*anchor))
            anchored.insert(*anchor, run);
    const qint64 now = ws.clock()->now().toMSecsSinceEpoch();
    const std::optional<QString> awaiting = m_awaiting ? std::optional(m_awaiting->id()) : std::nullopt;

    // The rows of the common ends that must be looked at again: those whose run facts changed, that carry
    // a run's controls, the wait, the highlight or an expansion now or did before, and the neighbours of
    // the changed bubbles between.
    QSet<QString> revisit = shownBefore.facts;
    for (auto it = anchored.cbegin(); it != anchored.cend(); ++it)
        revisit.insert(it.key());
    for (const QString& key : m_builtAnchored)
        revisit.insert(key);
    for (const std::optional<QString>& id : {awaiting, m_builtAwaiting, m_anchor, m_builtAnchor})
        if (id)
            revisit.insert(*id);
    if (expanded != m_builtExpanded) {
        for (const QString& id : expanded)
            if (!m_builtExpanded.contains(id))
                revisit.insert(id);
        for (const QString& id : m_builtExpanded)
            if (!expanded.contains(id))
                revisit.insert(id);
    }
    const bool middleChanged = head + tail < count || head + tail < shown.size();

    // The rows between the ends are matched by key, in order, before anything else looks at them.
    const qsizetype middleCount = middleEnd - head;
    std::vector<const TimelineRowData*> middleBefore(std::size_t(middleCount), nullptr);
    std::vector<qsizetype> middleFrom(std::size_t(middleCount), -1);
    for (qsizetype i = head; i < middleEnd; ++i) {
        const qsizetype at = previous(m_bubbles.at(i).id);
        if (at < 0)
            continue;
        middleBefore[std::size_t(i - head)] = old[at].data.get();
        middleFrom[std::size_t(i - head)] = at;
    }
    // Where the row of a bubble stood before (-1: it had none), and that row.
    const auto from = [&](qsizetype offset) {
        return offset < head ? offset : offset >= middleEnd ? offset + shift : middleFrom[std::size_t(offset - head)];
    };
    const auto before = [&](qsizetype offset) -> const TimelineRowData* {
        const qsizetype at = from(offset);
        return offset < head || offset >= middleEnd ? old[at].data.get()
                                                    : middleBefore[std::size_t(offset - head)];
    };
    // The bubble is the very message its row already shows, so that its grouping with an unchanged
    // neighbour needs no new look.
    const auto same = [&](qsizetype offset) {
        if (offset < head || offset >= middleEnd)
            return true;
        const TimelineRowData* data = middleBefore[std::size_t(offset - head)];
        const ChatBubble& bubble = m_bubbles.at(offset);
        return data && data->kind == TimelineRowData::Kind::Bubble && data->bubble.message.isSharedWith(bubble.message) &&
               sameText(data->bubble.text, bubble.text) && data->bubble.streaming == bubble.streaming;
    };
    const auto unchangedPair = [&](qsizetype above, qsizetype below) {
        return sameGrouping && same(above) && same(below) && sameText(before(below)->above, m_bubbles.at(above).id);
    };

    // A row whose message and neighbours are the ones it already shows, and whose place and facts are
    // the same, keeps its data without a new row being made.
    const auto reusable = [&](qsizetype offset, const TimelineRowData* prior) {
        const ChatBubble& bubble = m_bubbles.at(offset);
        if (!sameGrouping || !same(offset) || prior->place.live || prior->place.awaitingReply ||
            anchored.contains(bubble.id) || (m_awaiting && m_awaiting->id() == bubble.message.id()) ||
            prior->place.highlighted != (m_anchor == bubble.id) || prior->expanded != expanded.contains(bubble.id))
            return false;
        const bool first = offset == 0;
        const bool last = offset + 1 == count;
        if ((first ? !prior->above.isEmpty() : !unchangedPair(offset - 1, offset)) ||
            (last ? !prior->below.isEmpty() : !same(offset + 1) || !sameText(prior->below, m_bubbles.at(offset + 1).id)))
            return false;
        const std::optional<QString> quoteEvent =
            prior->terms.quoteEvent.isEmpty() ? std::nullopt : std::optional(prior->terms.quoteEvent);
        return factsOf(bubble, m_feed, m_messageIndex, quoteEvent) == prior->facts;
    };

    // The row of one bubble: the one shown before when nothing it shows changed, else a new one.
    const auto rowAt = [&](qsizetype offset) -> TimelineRow {
        const ChatBubble& bubble = m_bubbles.at(offset);
        const TimelineRowData* prior = before(offset);
        if (prior && reusable(offset, prior))
            return old[from(offset)];
        TimelineRowData data;
        data.bubble = bubble;
        data.above = offset > 0 ? m_bubbles.at(offset - 1).id : QString();
        data.below = offset + 1 < count ? m_bubbles.at(offset + 1).id : QString();
        BubblePlace& place = data.place;
        if (offset > 0 && unchangedPair(offset - 1, offset))
            place.grouped = prior->place.grouped;
        else
            place.grouped = !m_searching && offset > 0 && m_feed.groups(bubble, m_bubbles.at(offset - 1), scope.user);
        if (offset + 1 < count && unchangedPair(offset, offset + 1) && prior->below == m_bubbles.at(offset + 1).id)
            place.more = prior->place.more;
        else
            place.more = !m_searching && offset + 1 < count && !FeedContent::runKey(bubble.message).isEmpty() &&
                         m_feed.groups(m_bubbles.at(offset + 1), bubble, scope.user);
        if (const auto live = anchored.constFind(bubble.id); live != anchored.cend())
            place.live = *live;
        place.awaitingReply = m_awaiting && m_awaiting->id() == bubble.message.id();
        place.highlighted = m_anchor == bubble.id;
        controls(data, place.live);
        data.expanded = expanded.contains(bubble.id);
        data.waiting = place.awaitingReply &&
                       NBCore::assistantWaitDeadline(bubble.message).time_since_epoch().count() * 1000 > now;
        data.waitInset = m_row.assistant ? 0 : 38;

        const bool sameMessage = same(offset);
        const std::optional<QString> quoteEvent =
            sameMessage ? (prior->terms.quoteEvent.isEmpty() ? std::nullopt : std::optional(prior->terms.quoteEvent))
                        : FeedContent::visibleReply(bubble.message, scope.agents.contains(bubble.message.sender()));
        data.facts = factsOf(bubble, m_feed, m_messageIndex, quoteEvent);
        const bool unchanged = sameMessage && sameScope && prior->place == place && prior->facts == data.facts;
        if (unchanged && prior->expanded == data.expanded && prior->waiting == data.waiting &&
            prior->waitInset == data.waitInset && prior->above == data.above && prior->below == data.below)
            return old[from(offset)];
        data.terms = unchanged ? prior->terms : presentBubble(bubble, place, m_feed, scope, m_messageIndex);
        if (!data.terms.quoteEvent.isEmpty())
            m_quotedEvents.insert(data.terms.quoteEvent);
        return {bubble.id, std::make_shared<const TimelineRowData>(std::move(data))};
    };

    TimelineRowChange change;
    change.head = head;
    change.tail = tail;
    change.middle.reserve(middleCount + m_runs.size());
    for (qsizetype offset = head; offset < middleEnd; ++offset)
        change.middle.append(rowAt(offset));

    // The rows of the ends to look at again: the neighbours of the rows between, the rows named above,
    // and those quoting a message that changed. Only a row quoting a message may need the last look, so
    // the rows are read for it only when a changed message is one that some row quotes.
    const bool quotesChanged =
        !shownBefore.messages || std::any_of(shownBefore.messages->cbegin(), shownBefore.messages->cend(),
                                             [this](const QString& id) { return m_quotedEvents.contains(id); });
    std::vector<qsizetype> again;
    if (middleChanged) {
        if (head > 0)
            again.push_back(head - 1);
        if (middleEnd < count)
            again.push_back(middleEnd);
    }
    if (!revisit.isEmpty() || quotesChanged) {
        const auto revisited = [&](qsizetype offset) {
            const ChatBubble& bubble = m_bubbles.at(offset);
            if (!revisit.isEmpty() && (revisit.contains(bubble.id) || (!sameText(bubble.message.id(), bubble.id) &&
                                                                       revisit.contains(bubble.message.id()))))
                return true;
            if (!quotesChanged)
                return false;
            const QString& quote = before(offset)->terms.quoteEvent;
            return !quote.isEmpty() && (!shownBefore.messages || shownBefore.messages->contains(quote));
        };
        for (qsizetype offset = head > 0 ? 0 : middleEnd; offset < count;
             offset = offset + 1 == head ? middleEnd : offset + 1)
            if (revisited(offset))
                again.push_back(offset);
    }
    std::sort(again.begin(), again.end());
    again.erase(std::unique(again.begin(), again.end()), again.end());
    QHash<qsizetype, TimelineRow> replaced;
    for (qsizetype offset : again) {
        TimelineRow row = rowAt(offset);
        if (row.data != old[from(offset)].data)
            replaced.insert(offset, std::move(row));
    }
    // Run rows follow the bubbles: while there are any, the bubbles of the end are rows between.
    const bool runRows = old.size() > shown.size() ||
                         ((m_search.isEmpty() && !m_thread) &&
                          std::any_of(m_runs.cbegin(), m_runs.cend(), [](const auto& run) { return !run.second; }));
    if (runRows) {
        for (qsizetype offset = middleEnd; offset < count; ++offset)
            change.middle.append(replaced.contains(offset) ? replaced.take(offset) : old[from(offset)]);
        change.tail = 0;
    }
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        change.replaced.append({from(it.key()), it.value()});
    m_groupedSearching = m_searching;
    m_builtAnchored.clear();
    for (auto it = anchored.cbegin(); it != anchored.cend(); ++it)
        m_builtAnchored.insert(it.key());
    m_builtAwaiting = awaiting;
    m_builtAnchor = m_anchor;
    m_builtExpanded = expanded;

    if (m_search.isEmpty() && !m_thread) {
        for (const auto& [run, anchor] : m_runs) {
            if (anchor)
                continue;
            auto data = std::make_shared<TimelineRowData>();
            data->kind = TimelineRowData::Kind::Run;
            data->runID = run.id;
            // A member without a display name is named by its user id.
            const QString member = scope.members.value(run.agent);
            data->runName = run.group ? (member.isEmpty() ? run.agent : member) : QString();
            data->place.live = run;
            controls(*data, run);
            data->expanded = expanded.contains(run.id);
            data->terms.topPadding = 8;
            change.middle.append({QStringLiteral("run:") + run.agent, std::move(data)});
        }
    }
    return change;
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

// ---- header and view state

void RoomTimeline::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    emit compactChanged();
    emit navigationChanged();
}

void RoomTimeline::setListHidden(bool hidden)
{
    if (hidden == m_listHidden)
        return;
    m_listHidden = hidden;
    emit listHiddenChanged();
    emit sidebarTooltipChanged();
}

QString RoomTimeline::navigation() const
{
    if (m_row.assistant)
        return {};
    return m_compact ? QStringLiteral("rooms") : QStringLiteral("sidebar");
}

QString RoomTimeline::sidebarTooltip() const
{
    return m_listHidden ? QStringLiteral("显示会话列表") : QStringLiteral("隐藏会话列表");
}

QString RoomTimeline::taskLabel() const
{
    return m_taskBadge ? QStringLiteral("会话任务有更新") : QStringLiteral("会话任务");
}

bool RoomTimeline::lastReadShown() const
{
    return m_boundary && m_search.isEmpty() && !m_thread && !m_encrypted;
}

void RoomTimeline::setBoundary(std::optional<QString> boundary)
{
    if (boundary == m_boundary)
        return;
    m_boundary = std::move(boundary);
    emit lastReadShownChanged();
}

void RoomTimeline::setSearching(bool searching)
{
    if (searching == m_searching)
        return;
    m_searching = searching;
    emit searchingChanged();
    schedule();
}

void RoomTimeline::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit searchChanged();
    emit lastReadShownChanged();
    schedule();
}

void RoomTimeline::setMembers(bool open)
{
    if (open == m_members)
        return;
    m_members = open;
    emit membersChanged();
}

void RoomTimeline::setInfoTab(const QString& tab)
{
    if (tab == m_infoTab)
        return;
    m_infoTab = tab;
    emit infoTabChanged();
}

void RoomTimeline::setRoomsOpen(bool open)
{
    if (open == m_roomsOpen)
        return;
    m_roomsOpen = open;
    emit roomsOpenChanged();
}

void RoomTimeline::setAnchor(const QString& anchor)
{
    const std::optional<QString> next = anchor.isEmpty() ? std::nullopt : std::optional(anchor);
    if (next == m_anchor)
        return;
    m_anchor = next;
    emit anchorChanged();
    schedule();
}

void RoomTimeline::setFollowingTail(bool following)
{
    if (following == m_followingTail)
        return;
    m_followingTail = following;
    emit followingTailChanged();
}

void RoomTimeline::setAtEdge(bool atEdge)
{
    if (atEdge == m_atEdge)
        return;
    m_atEdge = atEdge;
    emit atEdgeChanged();
}

QString RoomTimeline::bottomText() const
{
    if (m_bottomBar == u"archived")
        return QStringLiteral("已归档 · 恢复后可继续协作");
    if (m_bottomBar == u"readOnly")
        return QStringLiteral("只读会话 · 当前账号没有发送权限");
    return {};
}

void RoomTimeline::setSquadSent(bool sent)
{
    if (sent == m_squadSent)
        return;
    const bool notice = deploymentNotice();
    m_squadSent = sent;
    emit squadSentChanged();
    if (notice != deploymentNotice())
        emit deploymentNoticeChanged();
}

void RoomTimeline::toggleList()
{
    emit listToggleRequested();
}

QObject* RoomTimeline::workspaceObject() const
{
    return m_workspace;
}

void RoomTimeline::openSearch()
{
    if (m_searching) {
        emit searchFocusRequested();
        return;
    }
    setSearching(true);
    emit searchFocusRequested();
}

void RoomTimeline::closeSearch()
{
    setSearch(QString());
    setSearching(false);
}

void RoomTimeline::focusDraft()
{
    QTimer::singleShot(0, this, [this] {
        if (m_composer && m_workspace && m_workspace->selected() == m_row.id)
            m_composer->focusForAppending();
    });
}

void RoomTimeline::updateComposer()
{
    if (!m_composer || m_composer->thread() != m_thread) {
        ComposerModel* old = m_composer;
        m_composer = new ComposerModel(m_workspace, m_row.id, m_row.assistant, nullptr, this);
        emit composerChanged();
        // The view lets go of the old one first.
        if (old)
            old->deleteLater();
    }
    QList<Execution> active;
    active.reserve(m_runs.size());
    for (const auto& [run, anchor] : std::as_const(m_runs))
        active.append(run);
    m_composer->setActive(active);
}

void RoomTimeline::openDetails(const QString& tab)
{
    setInfoTab(tab);
    setMembers(true);
}

void RoomTimeline::toggleDetails()
{
    setInfoTab(QStringLiteral("成员"));
    setMembers(!m_members);
}

void RoomTimeline::openTasks()
{
    m_newTasks->dismiss();
    openDetails(QStringLiteral("任务"));
}

void RoomTimeline::jumpToBoundary()
{
    if (!m_boundary)
        return;
    const QString target = *m_boundary;
    setBoundary(std::nullopt);
    jumpTo(target);
}

void RoomTimeline::jumpTo(const QString& message)
{
    m_destination = message;
    emit destinationChanged();
}

// ---- row actions

const TimelineRowData* RoomTimeline::rowData(const QString& key) const
{
    const int row = m_rows->indexOf(key);
    return row < 0 ? nullptr : m_rows->rows().at(row).data.get();
}

std::optional<Execution> RoomTimeline::liveRun(const QString& key) const
{
    const TimelineRowData* data = rowData(key);
    return data ? data->place.live : std::nullopt;
}

void RoomTimeline::setExpanded(const QString& key, bool expanded)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data)
        return;
    const QString id = data->kind == TimelineRowData::Kind::Run ? data->runID : key;
    if (expanded) {
        setFollowingTail(false);
        m_workspace->editExpandedTools([&](QHash<QString, QSet<QString>>& tools) { tools[m_row.id].insert(id); });
    } else if (m_workspace->expandedTools().contains(m_row.id)) {
        m_workspace->editExpandedTools([&](QHash<QString, QSet<QString>>& tools) { tools[m_row.id].remove(id); });
    }
}

void RoomTimeline::stop(const QString& key)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data || !data->place.stoppable || !data->place.live)
        return;
    // Fire and forget: the workspace reports a failed stop itself, and outlives this view.
    [](QPointer<Workspace> workspace, QString room, Execution run) -> QCoro::Task<> {
        if (workspace)
            co_await workspace->send(std::move(room), std::move(run), true);
    }(m_workspace, m_row.id, *data->place.live);
}

void RoomTimeline::openFile(const QString& key)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data)
        return;
    if (auto file = FeedContent::media(data->bubble.message))
        m_workspace->setPreview(std::move(file));
}

QVariant RoomTimeline::attachment(const QString& key) const
{
    const TimelineRowData* data = rowData(key);
    const std::optional<WorkFile> file = data ? FeedContent::media(data->bubble.message) : std::nullopt;
    return file ? QVariant::fromValue(*file) : QVariant();
}

void RoomTimeline::openTask(const QString& key)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data)
        return;
    const auto artifact = FeedContent::taskArtifact(data->bubble.message);
    const QString task = artifact ? FeedContent::text(*artifact, u"task_id") : QString();
    for (const WorkItemRecord& record : m_workspace->records())
        if (!task.isEmpty() && record.id() == task)
            return m_workspace->openTask(record);
}

RunProcess* RoomTimeline::process(const QString& key)
{
    if (RunProcess* known = m_processes.value(key))
        return known;
    const TimelineRowData* data = rowData(key);
    if (!data)
        return nullptr;
    auto* process = new RunProcess(key, this);
    connect(process, &RunProcess::expansionRequested, this, [this, key](bool expanded) { setExpanded(key, expanded); });
    connect(process, &RunProcess::stopRequested, this, [this, key] { stop(key); });
    updateProcess(*process, *data);
    m_processes.insert(key, process);
    return process;
}

void RoomTimeline::updateProcesses()
{
    if (m_processes.isEmpty())
        return;
    QSet<QString> kept;
    for (const TimelineRow& row : m_rows->rows())
        if (RunProcess* process = m_processes.value(row.key)) {
            updateProcess(*process, *row.data);
            kept.insert(row.key);
        }
    for (auto it = m_processes.begin(); it != m_processes.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        (*it)->deleteLater();
        it = m_processes.erase(it);
    }
}

bool RoomTimeline::carriesCards(const TimelineRowData& data) const
{
    const QString& sender = data.bubble.message.sender();
    return m_workspace && data.kind == TimelineRowData::Kind::Bubble && sender != m_workspace->user() &&
           m_workspace->agentIDs().contains(sender);
}

MessageCards* RoomTimeline::cards(const QString& key)
{
    if (MessageCards* known = m_cards.value(key))
        return known;
    const TimelineRowData* data = rowData(key);
    if (!data || !carriesCards(*data))
        return nullptr;
    auto* cards = new MessageCards(m_workspace, m_row.id, this);
    const QString& id = data->bubble.message.id();
    cards->update(data->bubble.message, m_feed.latestID.value(id, id));
    m_cards.insert(key, cards);
    return cards;
}

void RoomTimeline::updateCards()
{
    if (m_cards.isEmpty())
        return;
    QSet<QString> kept;
    for (const TimelineRow& row : m_rows->rows())
        if (MessageCards* cards = m_cards.value(row.key); cards && carriesCards(*row.data)) {
            const QString& id = row.data->bubble.message.id();
            cards->update(row.data->bubble.message, m_feed.latestID.value(id, id));
            kept.insert(row.key);
        }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        (*it)->deleteLater();
        it = m_cards.erase(it);
    }
}

void RoomTimeline::updateProcess(RunProcess& process, const TimelineRowData& data) const
{
    ProcessInputs in;
    QList<NBCore::JSONObject> blocks;
    if (data.kind == TimelineRowData::Kind::Run) {
        in.phase = RunPhase::Running;
        in.live = true;
    } else {
        const QString& message = data.bubble.message.id();
        blocks = m_feed.process.value(message);
        if (const auto phase = m_feed.phases.constFind(message); phase != m_feed.phases.cend())
            in.phase = *phase;
        in.live = data.place.live.has_value();
        in.streaming = data.bubble.streaming;
    }
    if (data.place.stopping)
        in.phase = RunPhase::Stopping;
    in.stop = data.place.stoppable;
    in.expanded = data.expanded;
    in.search = m_search;
    process.update(blocks, std::move(in));
}

} // namespace Nembra
