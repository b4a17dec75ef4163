// Construction of a room feed: the shown events in display order, edits, redactions and run stops folded
// into messages, then the run groups and answers.
#include "Nembra/Feed/RoomFeed.h"

#include "Nembra/Feed/FeedBuilder.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/FeedFacts.h"
#include "Nembra/Feed/ParallelWork.h"

#include <algorithm>

using namespace NBCore;

namespace Nembra {

namespace {

bool sameEvents(const QList<MatrixEvent>& a, const QList<MatrixEvent>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), FeedFacts::sameEvent);
}

bool sameBubble(const ChatBubble& a, const ChatBubble& b)
{
    return a.id == b.id && a.text == b.text && a.streaming == b.streaming && FeedFacts::sameMessage(a.message, b.message);
}

template <typename T, typename Same>
bool sameValues(const QHash<QString, T>& a, const QHash<QString, T>& b, Same same)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || !same(*it, *other))
            return false;
    }
    return true;
}

} // namespace

RoomFeed::RoomFeed() = default;

RoomFeed::RoomFeed(const ChatRoom& room, const QSet<QString>& agents)
{
    FeedBuilder(*this, room, agents, nullptr).build();
}

RoomFeed::RoomFeed(const ChatRoom& room, const QSet<QString>& agents, const RoomFeed& previous)
{
    const bool sameRoom = previous.m_cache && previous.m_cache->roomID == room.id();
    FeedBuilder(*this, room, agents, sameRoom ? &previous : nullptr).build();
}

bool RoomFeed::operator==(const RoomFeed& other) const
{
    return std::equal(messages.cbegin(), messages.cend(), other.messages.cbegin(), other.messages.cend(),
                      FeedFacts::sameMessage)
        && std::equal(bubbles.cbegin(), bubbles.cend(), other.bubbles.cbegin(), other.bubbles.cend(), sameBubble)
        && stopped == other.stopped && phases == other.phases && elapsed == other.elapsed
        && process == other.process && owner == other.owner && receipt == other.receipt
        && latestID == other.latestID && sameValues(evidence, other.evidence, sameEvents)
        && lastActivity == other.lastActivity && missing == other.missing;
}

const FeedFacts::Built* RoomFeed::built(const ChatMessage& message) const
{
    if (!m_cache)
        return nullptr;
    // The display order holds what this feed built at the place of each message it shows.
    const std::vector<FeedFacts::Placed>& order = m_cache->order;
    const auto at = std::lower_bound(order.cbegin(), order.cend(), FeedFacts::Placed{message.timestamp(), &message.id(), nullptr});
    if (at == order.cend() || *at->id != message.id() || !at->built || !at->built->message())
        return nullptr;
    return at->built.get();
}

const FeedFacts::Message* RoomFeed::facts(const ChatMessage& message) const
{
    const FeedFacts::Built* known = built(message);
    return known ? &known->facts : nullptr;
}

bool RoomFeed::processOnly(const ChatMessage& message) const
{
    const FeedFacts::Built* known = built(message);
    if (known && known->message()->isSharedWith(message))
        return known->facts.processOnly;
    return FeedContent::processOnly(message);
}

QString LatestIDs::value(const QString& id, const QString& otherwise) const
{
    const QString* shown = find(id);
    return shown ? *shown : otherwise;
}

bool LatestIDs::isEmpty() const
{
    return !m_cache || m_cache->latest.empty();
}

bool LatestIDs::operator==(const LatestIDs& other) const
{
    static const std::vector<FeedFacts::Cache::Latest> none;
    const std::vector<FeedFacts::Cache::Latest>& a = m_cache ? m_cache->latest : none;
    const std::vector<FeedFacts::Cache::Latest>& b = other.m_cache ? other.m_cache->latest : none;
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
        return *x.message == *y.message && *x.shown == *y.shown;
    });
}

const QString* LatestIDs::find(const QString& id) const
{
    if (!m_cache)
        return nullptr;
    const std::vector<FeedFacts::Cache::Latest>& latest = m_cache->latest;
    const auto at = std::lower_bound(latest.cbegin(), latest.cend(), id,
                                     [](const FeedFacts::Cache::Latest& entry, const QString& key) { return *entry.message < key; });
    return at != latest.cend() && *at->message == id ? at->shown : nullptr;
}

// ---- the builder

FeedBuilder::FeedBuilder(RoomFeed& feed, const ChatRoom& room, const QSet<QString>& agents, const RoomFeed* previous)
    : m_feed(feed), m_room(room), m_agents(agents), m_previous(previous ? previous->m_cache.get() : nullptr),
      m_previousFeed(previous), m_cache(std::make_shared<FeedFacts::Cache>())
{
    m_cache->roomID = room.id();
}

void FeedBuilder::build()
{
    readEvents();
    orderEvents();
    // Only the queries read the run reports: they are collected beside the passes.
    fillTable(qsizetype(m_ordered.size()), [this] { collectReports(); });
    firstPass();
    secondPass();
    groupRuns();
    projectAnswers();
    if (m_previousFeed) {
        shareUnchanged(m_feed.elapsed, m_previousFeed->elapsed);
        shareUnchanged(m_feed.stopped, m_previousFeed->stopped);
    }
    for (const std::unique_ptr<SideWork>& table : m_tables)
        table->wait();
    m_feed.latestID.m_cache = m_cache;
    m_feed.m_cache = std::move(m_cache);
    m_feed.m_runs = std::make_shared<FeedFacts::RunMemo>();
    // Read here, while nothing else asks the feed before.
    if (m_previousFeed && m_previousFeed->m_runs)
        m_feed.m_runs->toolTextsBefore =
            m_previousFeed->m_runs->toolTexts ? m_previousFeed->m_runs->toolTexts : m_previousFeed->m_runs->toolTextsBefore;
    m_feed.m_onlyAdded = m_added.has_value();
}

void FeedBuilder::fillTable(qsizetype size, std::function<void()> fill)
{
    if (size > parallelGrain)
        m_tables.push_back(std::make_unique<SideWork>(std::move(fill)));
    else
        fill();
}

void FeedBuilder::readEvents()
{
    const QHash<QString, MatrixEvent>& events = m_room.events();
    // The room's events in the order its table lists them, which the next rebuild walks beside the table.
    std::vector<FeedFacts::Shared<Event>>& read = m_cache->listed;
    read.reserve(events.size());
    // Positions in `read` of the events read anew, which are read side by side.
    struct Unread {
        qsizetype position;
        const MatrixEvent* event;
    };
    std::vector<Unread> unread;
    qsizetype keptCount = 0;
    static const std::vector<FeedFacts::Shared<Event>> none;
    const std::vector<FeedFacts::Shared<Event>>& listed = m_previous ? m_previous->listed : none;
    // The room keeps the order of the events it held while it does not rehash: the previous events are
    // found in their order, past those that left the room, and an event out of that order is new. Only
    // when many are out of order are the previous events looked up by id instead.
    const std::size_t outOfOrderLimit = std::max<std::size_t>(parallelGrain, listed.size() / 8);
    std::size_t outOfOrder = 0;
    std::optional<QHash<QString, const FeedFacts::Shared<Event>*>> byID;
    std::size_t next = 0;
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        const FeedFacts::Shared<Event>* facts = nullptr;
        // Most events are the very ones read before, at the next place.
        if (next < listed.size() && listed[next]->event.isSharedWith(*it)) {
            facts = &listed[next++];
        } else {
            while (next < listed.size() && listed[next]->event.event_id() != it.key()
                   && (!listed[next]->event.event_id() || !events.contains(*listed[next]->event.event_id())))
                ++next;
            if (next < listed.size() && listed[next]->event.event_id() == it.key()) {
                if (FeedFacts::sameEvent(listed[next]->event, *it))
                    facts = &listed[next];
                ++next;
            } else if (!listed.empty()) {
                if (!byID && ++outOfOrder > outOfOrderLimit) {
                    byID.emplace();
                    byID->reserve(qsizetype(listed.size()));
                    for (const FeedFacts::Shared<Event>& previous : listed) {
                        if (previous->event.event_id())
                            byID->insert(*previous->event.event_id(), &previous);
                    }
                }
                if (byID) {
                    const auto kept = byID->constFind(it.key());
                    if (kept != byID->cend() && FeedFacts::sameEvent((**kept)->event, *it))
                        facts = *kept;
                }
            }
        }
        if (facts) {
            ++keptCount;
            read.push_back(*facts);
        } else {
            unread.push_back({qsizetype(read.size()), &*it});
            read.emplace_back();
        }
    }
    forEachRange(qsizetype(unread.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            read[std::size_t(unread[std::size_t(i)].position)] = FeedFacts::Shared<Event>(new Event(*unread[std::size_t(i)].event, m_room.id()));
    });
    if (m_previous && keptCount == qsizetype(listed.size())) {
        m_added.emplace();
        m_added->reserve(unread.size());
        for (const Unread& added : unread)
            m_added->push_back(read[std::size_t(added.position)].get());
    }
    for (const FeedFacts::Shared<Event>& facts : read) {
        if (const QString* target = facts->redacts())
            m_redacted.insert(*target);
    }
}

void FeedBuilder::orderEvents()
{
    static const QString none;
    const auto idOf = [](const Event& facts) -> const QString& {
        return facts.event.event_id() ? *facts.event.event_id() : none;
    };
    // What an event's place holds of it, as a plain value that sorts cheaply.
    struct Key {
        double time;
        const QString* id;
        const Event* facts; // null: the event has no place
        bool redacted;
        bool recorded;
        bool reported;
    };
    const auto keyOf = [&](const Event& facts) {
        const QString& id = idOf(facts);
        return Key{facts.event.timestamp(), &id, &facts, m_redacted.contains(id), facts.replacement() || facts.status(),
                   facts.report() != nullptr};
    };
    const auto placeOf = [](const Key& key) {
        return FeedFacts::Placed{.time = key.time, .id = key.id, .facts = key.facts, .redacted = key.redacted,
                                 .recorded = key.recorded, .reported = key.reported};
    };
    const std::vector<FeedFacts::Shared<Event>>& listed = m_cache->listed;
    // Reaching every event's facts is most of the work of ordering a large room: they are read side by
    // side, into whether each event is evidence and, unless only a few events were added, its key.
    std::vector<char> evidence(listed.size());
    std::vector<Key> keys(m_added ? 0 : listed.size());
    forEachRange(qsizetype(listed.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (std::size_t i = std::size_t(begin); i < std::size_t(end); ++i) {
            const Event& facts = *listed[i];
            evidence[i] = facts.readTarget() && !m_redacted.contains(idOf(facts));
            if (!m_added && facts.display())
                keys[i] = keyOf(facts);
        }
    });
    // Only the queries read the evidence: it is filed beside the passes. The room's table lists its events
    // in an order that depends on the order they arrived in, so each list is put in display order.
    fillTable(qsizetype(listed.size()), [this, evidence = std::move(evidence)] {
        const std::vector<FeedFacts::Shared<Event>>& listed = m_cache->listed;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (evidence[i])
                m_feed.evidence[*listed[i]->readTarget()].append(listed[i]->event);
        }
        for (QList<MatrixEvent>& events : m_feed.evidence)
            std::sort(events.begin(), events.end(), FeedEvents::earlier);
    });
    std::vector<FeedFacts::Placed>& order = m_cache->order;
    if (m_added) {
        std::vector<FeedFacts::Placed> added;
        for (const Event* facts : *m_added) {
            if (facts->display())
                added.push_back(placeOf(keyOf(*facts)));
        }
        std::sort(added.begin(), added.end());
        const std::vector<FeedFacts::Placed>& kept = m_previous->order;
        order.resize(kept.size() + added.size());
        std::merge(kept.cbegin(), kept.cend(), added.cbegin(), added.cend(), order.begin());
        // The kept events were redacted as before, or by one of the added events.
        for (const Event* facts : *m_added) {
            const QString* redacted = facts->redacts();
            if (!redacted)
                continue;
            const auto target = m_room.events().constFind(*redacted);
            if (target == m_room.events().cend())
                continue;
            const FeedFacts::Placed key{target->timestamp(), redacted, nullptr};
            const auto at = std::lower_bound(order.begin(), order.end(), key);
            if (at != order.end() && *at->id == *redacted)
                at->redacted = true;
        }
    } else {
        std::erase_if(keys, [](const Key& key) { return key.facts == nullptr; });
        sortInRanges(keys, [](const Key& a, const Key& b) { return FeedEvents::inDisplayOrder(a.time, *a.id, b.time, *b.id); });
        // Sized exactly: the order stays with the cache until the next feed.
        order.reserve(keys.size());
        for (const Key& key : keys)
            order.push_back(placeOf(key));
        // Both orders are sorted alike: what the previous feed built of an event, and the steps filed
        // under it, are found at its place there, passing through both once.
        static const std::vector<FeedFacts::Placed> none;
        const std::vector<FeedFacts::Placed>& previous = m_previous ? m_previous->order : none;
        auto from = previous.cbegin();
        for (FeedFacts::Placed& place : order) {
            while (from != previous.cend() && *from < place)
                ++from;
            if (from != previous.cend() && !(place < *from)) {
                // A message is built from its place's event: one read anew is built anew.
                if (from->facts == place.facts)
                    place.built = from->built;
                place.filing = from->filing;
            }
        }
    }
    m_ordered.reserve(order.size());
    for (FeedFacts::Placed& place : order) {
        if (!place.redacted)
            m_ordered.push_back(&place);
    }
}

void FeedBuilder::firstPass()
{
    m_edits.resize(m_cache->order.size());
    // What each edit and run-state report needs of the room is looked up side by side; they are then
    // recorded in display order.
    constexpr qsizetype skipped = -1;
    constexpr qsizetype missingTarget = -2;
    constexpr qsizetype runState = -3;
    // Beside each shown event: one of the above, or the place in the display order of the event it edits.
    std::vector<qsizetype> recorded(m_ordered.size(), skipped);
    forEachRange(qsizetype(m_ordered.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (std::size_t i = std::size_t(begin); i < std::size_t(end); ++i) {
            if (!m_ordered[i]->recorded)
                continue;
            const Event* facts = m_ordered[i]->facts;
            const MatrixEvent& event = *facts->display();
            if (!event.sender() || !event.event_id())
                continue;
            const QString* replacement = facts->replacement();
            if (!replacement) {
                recorded[i] = runState;
                continue;
            }
            const QString& replaced = *replacement;
            if (!facts->newContent || m_redacted.contains(replaced))
                continue;
            const auto stored = m_room.events().constFind(replaced);
            if (stored == m_room.events().cend())
                recorded[i] = missingTarget;
            else if (stored->sender() == event.sender())
                recorded[i] = placeIndex(*stored, replaced);
        }
    });
    for (std::size_t i = 0; i < m_ordered.size(); ++i) {
        const qsizetype target = recorded[i];
        if (target == missingTarget)
            m_feed.missing.insert(*m_ordered[i]->facts->replacement());
        else if (target == runState)
            recordRunState(*m_ordered[i]->facts);
        else if (target >= 0)
            m_edits[std::size_t(target)].append(m_ordered[i]->facts);
    }
}

// Only the edits of a shown event are kept: at its place, found by its sort key.
qsizetype FeedBuilder::placeIndex(const MatrixEvent& target, const QString& id) const
{
    const std::vector<FeedFacts::Placed>& order = m_cache->order;
    const auto at = std::lower_bound(order.cbegin(), order.cend(), FeedFacts::Placed{target.timestamp(), &id, nullptr});
    return at != order.cend() && *at->id == id ? qsizetype(at - order.cbegin()) : -1;
}

// A run's phase per alias only moves forward: an ended phase is final, and a late running report does not
// undo a stop in progress. A run keeps the time of its first stop.
void FeedBuilder::recordRunState(const Event& facts)
{
    const QString& sender = *facts.event.sender();
    if (!facts.status() || !m_agents.contains(sender))
        return;
    const RunPhase phase = facts.status()->phase;
    AgentRuns& runs = m_agentRuns[sender];
    QHash<QString, RunPhase>& phases = runs.phases;
    for (const QString& alias : facts.status()->aliases) {
        const auto current = phases.constFind(alias);
        if (current != phases.cend()
            && (ended(*current) || (*current == RunPhase::Stopping && phase == RunPhase::Running)))
            continue;
        phases.insert(alias, phase);
        if (phase == RunPhase::Stopped) {
            runs.stopTimes.insert(alias, facts.event.timestamp());
            m_stopAliases[*facts.event.event_id()].insert(alias);
        }
    }
}

FeedBuilder::StopCheck FeedBuilder::checkStop(const Event& facts) const
{
    const QString& id = *facts.event.event_id();
    const QString& sender = *facts.event.sender();
    const auto runs = m_agentRuns.constFind(sender);
    if (runs == m_agentRuns.cend())
        return {};
    StopCheck check;
    auto phase = runs->phases.constFind(id);
    if (phase == runs->phases.cend())
        phase = runs->phases.constFind(facts.run());
    if (phase != runs->phases.cend()) {
        check.phase = *phase;
        check.ended = ended(*phase);
    }
    const QHash<QString, double>& times = runs->stopTimes;
    const QString* key = &id;
    auto stop = times.constFind(id);
    if (stop == times.cend()) {
        key = &facts.run();
        stop = times.constFind(facts.run());
    }
    if (stop == times.cend())
        return check;
    if (facts.event.timestamp() > *stop && facts.dropsAfterStop) {
        check.dropped = true;
        check.ended = false;
        return check;
    }
    check.stoppedKey = key;
    check.bound = *stop;
    return check;
}

void FeedBuilder::secondPass()
{
    const qsizetype expected = qsizetype(m_ordered.size());
    m_facts.reserve(m_ordered.size());
    m_built.reserve(m_ordered.size());
    m_places.reserve(m_ordered.size());
    m_ended.reserve(m_ordered.size());
    m_editsOf.reserve(m_ordered.size());

    // What each event's stop check and edits decide only reads what the first pass recorded, so the
    // events are decided side by side and the decisions then applied in order.
    struct Decision {
        bool message = false;
        StopCheck stop;
        const Event* winning = nullptr;
        const QList<const Event*>* edits = nullptr;
        bool reportStopped = false;
        const QString* id = nullptr;
        // The event whose content the message shows: its winning edit, else itself.
        const MatrixEvent* current = nullptr;
    };
    std::vector<Decision> decisions(m_ordered.size());
    // The latest shown content of each range, which decides the read receipt.
    std::vector<const MatrixEvent*> latestOfRange(std::size_t((expected + parallelGrain - 1) / parallelGrain));
    forEachRange(expected, parallelGrain, [&](qsizetype begin, qsizetype end) {
        const MatrixEvent*& latest = latestOfRange[std::size_t(begin / parallelGrain)];
        for (qsizetype i = begin; i < end; ++i) {
            const Event* facts = m_ordered[std::size_t(i)]->facts;
            const MatrixEvent& event = *facts->display();
            if (facts->replacement() || !event.event_id() || !event.sender() || facts->digest)
                continue;
            Decision& decision = decisions[std::size_t(i)];
            decision.message = true;
            decision.id = &*event.event_id();
            decision.stop = checkStop(*facts);
            if (decision.stop.dropped)
                continue;
            const QString& id = *event.event_id();
            if (const QList<const Event*>& edits = m_edits[std::size_t(m_ordered[std::size_t(i)] - m_cache->order.data())];
                !edits.isEmpty()) {
                decision.edits = &edits;
                for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
                    if (!decision.stop.bound || (*it)->display()->timestamp() <= *decision.stop.bound) {
                        decision.winning = *it;
                        break;
                    }
                }
            }
            decision.reportStopped = facts->hasExecution && m_stopAliases.contains(id);
            decision.current = decision.winning ? decision.winning->display() : &event;
            if (!latest || FeedEvents::earlier(*latest, *decision.current))
                latest = decision.current;
        }
    });

    // The messages to show, in order, with what they are built from.
    struct Shown {
        FeedFacts::Placed* place;
        const Event* source;
        const Event* edit;
        const QList<const Event*>* edits;
        bool ended;
        const QString* id;
        std::optional<RunPhase> phase;
    };
    std::vector<Shown> shown;
    shown.reserve(m_ordered.size());
    std::vector<FeedFacts::Cache::Latest> latestIDs;
    latestIDs.reserve(m_ordered.size());
    // The phase of a message that the feed does not show goes straight to the table; the others are
    // kept beside the messages.
    const auto unlisted = [this](const QString& id, const std::optional<RunPhase>& phase) {
        if (phase)
            m_unlistedPhases.emplace_back(&id, *phase);
    };
    for (std::size_t i = 0; i < m_ordered.size(); ++i) {
        const Decision& decision = decisions[i];
        if (!decision.message)
            continue;
        const QString& id = *decision.id;
        const StopCheck& stop = decision.stop;
        if (stop.dropped) {
            unlisted(id, stop.phase);
            continue;
        }
        const Event* facts = m_ordered[i]->facts;
        if (stop.stoppedKey) {
            m_feed.stopped.insert(id);
            m_agentRuns[*facts->display()->sender()].stoppedKeys.insert(*stop.stoppedKey);
        }
        latestIDs.push_back({&id, &*decision.current->event_id()});
        if (facts->hasExecution) {
            if (!decision.reportStopped) {
                unlisted(id, stop.phase);
                continue;
            }
            m_feed.stopped.insert(id);
        }
        shown.push_back({m_ordered[i], facts, decision.winning, decision.edits, stop.ended, &id, stop.phase});
    }
    const MatrixEvent* latest = nullptr;
    for (const MatrixEvent* candidate : latestOfRange) {
        if (candidate && (!latest || FeedEvents::earlier(*latest, *candidate)))
            latest = candidate;
    }
    if (latest) {
        m_feed.receipt = latest->event_id();
        m_feed.lastActivity = latest->timestamp();
    }
    // The passes read the winning edits beside the messages instead: the table is filled beside them.
    auto fillLatest = [this, latestIDs = std::move(latestIDs)]() mutable {
        std::sort(latestIDs.begin(), latestIDs.end(),
                  [](const FeedFacts::Cache::Latest& a, const FeedFacts::Cache::Latest& b) { return *a.message < *b.message; });
        m_cache->latest = std::move(latestIDs);
    };
    fillTable(qsizetype(m_ordered.size()), std::move(fillLatest));

    // A message built from the same events as before is taken from its place; each of the others is built
    // from its own events alone, so they are built side by side.
    std::vector<FeedFacts::Placed>& order = m_cache->order;
    std::vector<const FeedFacts::Built*> built(shown.size());
    std::vector<char> shownAt(order.size());
    std::vector<std::size_t> unbuilt;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const FeedFacts::Placed& place = *shown[i].place;
        shownAt[std::size_t(&place - order.data())] = true;
        if (place.built && place.built->edit == shown[i].edit)
            built[i] = place.built.get();
        else
            unbuilt.push_back(i);
    }
    // Only a list the room keeps is worth reading; one it would build anew costs more than it saves.
    if (!unbuilt.empty() && m_room.messageRevision())
        m_roomMessages = m_room.messages();
    std::vector<FeedFacts::Shared<FeedFacts::Built>> fresh(unbuilt.size());
    forEachRange(qsizetype(unbuilt.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const Shown& message = shown[unbuilt[std::size_t(k)]];
            fresh[std::size_t(k)] = builtMessage(message.source, message.edit);
        }
    });
    // What every shown event is built into now stays at its place for the next feed.
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!shownAt[k])
            order[k].built.reset();
    }
    for (std::size_t k = 0; k < unbuilt.size(); ++k) {
        built[unbuilt[k]] = fresh[k].get();
        shown[unbuilt[k]].place->built = fresh[k];
    }
    std::vector<const ChatMessage*> messages;
    messages.reserve(shown.size());
    std::vector<char> redundantAt(shown.size());
    forEachRange(qsizetype(shown.size()), parallelGrain, [&](qsizetype begin, qsizetype end) {
        for (std::size_t i = std::size_t(begin); i < std::size_t(end); ++i)
            redundantAt[i] = built[i]->message() && redundant(*built[i]->message(), *shown[i].source);
    });
    m_phases.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!built[i]->message() || redundantAt[i]) {
            unlisted(*shown[i].id, shown[i].phase);
            continue;
        }
        messages.push_back(built[i]->message());
        m_facts.push_back(&built[i]->facts);
        m_built.push_back(built[i]);
        m_places.push_back(shown[i].place);
        m_ended.push_back(shown[i].ended);
        m_editsOf.push_back(shown[i].edits);
        m_phases.push_back(shown[i].phase);
    }
    // The feed holds the very messages built, as do its bubbles.
    m_feed.messages.reserve(qsizetype(messages.size()));
    for (const ChatMessage* message : messages)
        m_feed.messages.append(*message);
}

FeedFacts::Shared<FeedFacts::Built> FeedBuilder::builtMessage(const Event* source, const Event* edit) const
{
    const MatrixEvent& event = *source->display();
    std::optional<ChatMessage> message;
    if (!edit) {
        message = FeedFacts::singleMessage(m_room.id(), event, nullptr);
    } else {
        const MatrixEvent& editEvent = *edit->display();
        const JSONObject& newContent = *editEvent.content().objectPtr(u"m.new_content");
        const JSONValue* own = event.content().find(u"m.relates_to");
        const JSONValue* edited = newContent.find(u"m.relates_to");
        if ((own == nullptr) != (edited == nullptr) || (own && *own != *edited)) {
            // The edited text keeps the first version's reply or thread relation.
            JSONObject content = newContent;
            if (own)
                content.insert(QStringLiteral("m.relates_to"), *own);
            else
                content.remove(u"m.relates_to");
            const std::optional<MatrixEvent> relayed = FeedEvents::message(event, content);
            message = FeedFacts::singleMessage(m_room.id(), relayed ? *relayed : event, nullptr);
        } else {
            message = FeedFacts::singleMessage(m_room.id(), event, &editEvent);
        }
    }
    auto* built = new FeedFacts::Built;
    built->edit = edit;
    if (message) {
        // The room lists most messages in the very same form: the feed then holds the room's message.
        const ChatMessage* listed = listedMessage(*message);
        built->hold(listed && FeedFacts::sameMessage(*listed, *message) ? *listed : std::move(*message));
    }
    return FeedFacts::Shared<FeedFacts::Built>(built);
}

const ChatMessage* FeedBuilder::listedMessage(const ChatMessage& message) const
{
    // The room lists its messages ascending by (timestamp, id).
    const auto found = std::lower_bound(m_roomMessages.cbegin(), m_roomMessages.cend(), message,
                                        [](const ChatMessage& listed, const ChatMessage& key) {
                                            return listed.timestamp() != key.timestamp()
                                                ? listed.timestamp() < key.timestamp()
                                                : listed.id() < key.id();
                                        });
    return found != m_roomMessages.cend() && found->id() == message.id() ? &*found : nullptr;
}

// Stop reports whose stop the feed already shows, and the user's stop requests that the agent has
// answered with a stop at or after the request.
bool FeedBuilder::redundant(const ChatMessage& message, const Event& stored) const
{
    // Only a run-state report can have stopped aliases.
    if (stored.status()) {
        if (const auto aliases = m_stopAliases.constFind(message.id()); aliases != m_stopAliases.cend()) {
            const auto runs = m_agentRuns.constFind(message.sender());
            return runs != m_agentRuns.cend() && runs->stoppedKeys.intersects(*aliases);
        }
    }
    if (!stored.stopRequest())
        return false;
    const auto runs = m_agentRuns.constFind(stored.stopRequest()->agent);
    if (runs == m_agentRuns.cend())
        return false;
    const auto stop = runs->stopTimes.constFind(stored.stopRequest()->run);
    return stop != runs->stopTimes.cend() && *stop >= message.timestamp();
}

void FeedBuilder::collectReports()
{
    for (const FeedFacts::Placed* place : m_ordered) {
        if (!place->reported)
            continue;
        const Event* facts = place->facts;
        const ExecutionReport& report = *facts->report();
        const auto named = m_room.events().constFind(report.run);
        if (named != m_room.events().cend() && named->sender() == report.agent
            && FeedContent::isDigest(named->content(), report.agent))
            continue;
        m_cache->reports.append(report);
    }
}

} // namespace Nembra
