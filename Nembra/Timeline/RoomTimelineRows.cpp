// How the room view turns the feed into rows: which bubbles are shown, and the keyed change from the
// rows shown before.
#include "Nembra/Timeline/RoomTimeline.h"

#include "NBCore/Conversation/AssistantAddressing.h"
#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Requests/QueuedWork.h"
#include "Nembra/Workspace/Workspace.h"

#include <algorithm>
#include <utility>

namespace Nembra {

namespace {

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

// Equal texts, told at once when both share one buffer, as the ids and texts of unchanged bubbles do.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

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
    scope.room = m_row.id;
    scope.tasks = ws.taskIndex();
    // When the bubbles at the ends are the ones shown before, as after a sync or while an answer grows,
    // the senders are those of before and of the bubbles between; their pictures are asked again all the
    // same. A sender whose bubbles went keeps its picture here, which no row reads.
    const bool keptEnds = shownBefore.head + shownBefore.tail > 0;
    QSet<QString> senders;
    if (keptEnds)
        for (auto it = m_scope.pictures.cbegin(); it != m_scope.pictures.cend(); ++it)
            senders.insert(it.key());
    // Runs of one sender are common: the previous sender is skipped without a lookup.
    const QString* last = nullptr;
    for (qsizetype i = keptEnds ? shownBefore.head : 0; i < m_bubbles.size() - (keptEnds ? shownBefore.tail : 0); ++i) {
        const QString& sender = m_bubbles.at(i).message.sender();
        if (!last || sender != *last)
            senders.insert(sender);
        last = &sender;
    }
    for (const QString& sender : std::as_const(senders))
        scope.pictures.insert(sender, ws.portrait(sender, room));
    return scope;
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
    // The pictures are of the senders shown, so other bubbles shown bring others: a row whose sender was
    // not shown before checks its own picture.
    const bool sameScope = scope.sameFor(m_scope);
    const auto samePicture = [&](const ChatBubble& bubble, const TimelineRowData& prior) {
        return prior.terms.picture == scope.pictures.value(bubble.message.sender());
    };
    const bool sameGrouping = sameScope && m_groupedSearching == m_searching;
    const qsizetype count = m_bubbles.size();
    // Rows kept for later terms hold while the search stays open on the same feed and scope.
    if (!m_searchRows.isEmpty() && !(m_searching && sameGrouping && shownBefore.sameFeed))
        releaseAside(std::exchange(m_searchRows, {}));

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

    // The rows between the ends are matched by key, in order, before anything else looks at them: with
    // the rows kept from earlier terms, which hold nearly all rows shown before too, else with the rows
    // shown before.
    const qsizetype middleCount = middleEnd - head;
    std::vector<const TimelineRow*> middlePrior(std::size_t(middleCount), nullptr);
    std::vector<const TimelineRowData*> middleBefore(std::size_t(middleCount), nullptr);
    std::vector<qsizetype> middleFrom(std::size_t(middleCount), -1);
    for (qsizetype i = head; i < middleEnd; ++i) {
        const std::size_t slot = std::size_t(i - head);
        const QString& key = m_bubbles.at(i).id;
        if (const auto kept = m_searchRows.constFind(key); kept != m_searchRows.cend()) {
            middlePrior[slot] = &*kept;
        } else if (const qsizetype at = previous(key); at >= 0) {
            middlePrior[slot] = &old[at];
            middleFrom[slot] = at;
        } else {
            continue;
        }
        middleBefore[slot] = middlePrior[slot]->data.get();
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
    // That row itself; only for a bubble that has one.
    const auto priorRow = [&](qsizetype offset) -> const TimelineRow& {
        return offset < head || offset >= middleEnd ? old[from(offset)] : *middlePrior[std::size_t(offset - head)];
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
        if (!sameGrouping || !same(offset) || !samePicture(bubble, *prior) || prior->place.live ||
            prior->place.awaitingReply || anchored.contains(bubble.id) ||
            (m_awaiting && m_awaiting->id() == bubble.message.id()) ||
            prior->place.highlighted != (m_anchor == bubble.id) || prior->expanded != expanded.contains(bubble.id))
            return false;
        // While the search is open no row is grouped, so its neighbours change nothing it shows.
        const bool first = offset == 0;
        const bool last = offset + 1 == count;
        if (!m_searching &&
            ((first ? !prior->above.isEmpty() : !unchangedPair(offset - 1, offset)) ||
             (last ? !prior->below.isEmpty() : !same(offset + 1) || !sameText(prior->below, m_bubbles.at(offset + 1).id))))
            return false;
        // Every row was built from the feed of the last build, or kept from earlier terms of it.
        if (shownBefore.sameFeed)
            return true;
        const std::optional<QString> quoteEvent =
            prior->terms.quoteEvent.isEmpty() ? std::nullopt : std::optional(prior->terms.quoteEvent);
        return factsOf(bubble, m_feed, m_messageIndex, quoteEvent) == prior->facts;
    };

    // The row of one bubble: the one shown before when nothing it shows changed, else a new one.
    const auto rowAt = [&](qsizetype offset) -> TimelineRow {
        const ChatBubble& bubble = m_bubbles.at(offset);
        const TimelineRowData* prior = before(offset);
        if (prior && reusable(offset, prior))
            return priorRow(offset);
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
        const bool unchanged =
            sameMessage && sameScope && samePicture(bubble, *prior) && prior->place == place && prior->facts == data.facts;
        if (unchanged && prior->expanded == data.expanded && prior->waiting == data.waiting &&
            prior->waitInset == data.waitInset && prior->above == data.above && prior->below == data.below)
            return priorRow(offset);
        data.terms = unchanged ? prior->terms : presentBubble(bubble, place, m_feed, scope, m_messageIndex);
        if (!data.terms.quoteEvent.isEmpty())
            m_quotedEvents.insert(data.terms.quoteEvent);
        return {bubble.id, std::make_shared<const TimelineRowData>(std::move(data))};
    };

    TimelineRowChange change;
    change.head = head;
    change.tail = tail;
    change.middle.reserve(middleCount + m_runs.size());
    // The rows between not taken from those kept for later terms, which get them once nothing points
    // into the kept rows any more.
    std::vector<qsizetype> toKeep;
    for (qsizetype offset = head; offset < middleEnd; ++offset) {
        change.middle.append(rowAt(offset));
        const std::size_t slot = std::size_t(offset - head);
        const bool kept = middlePrior[slot] && middleFrom[slot] < 0 && middlePrior[slot]->data == change.middle.last().data;
        if (m_searching && !kept)
            toKeep.push_back(offset - head);
    }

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
    for (qsizetype at : toKeep)
        m_searchRows.insert(change.middle.at(at).key, change.middle.at(at));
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

} // namespace Nembra
