// Folding sync replies into the rooms, their feeds and history gaps, and forgetting rooms.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/ParallelWork.h"
#include "Nembra/Dashboard/Portrait.h"
#include "NBCore/Matrix/SyncResponse.h"

#include <functional>
#include <mutex>
#include <vector>

namespace Nembra {

namespace {

// A room of a sync reply takes well under a millisecond to build: a few of them make a range worth a thread.
constexpr qsizetype roomsPerThread = 4;

const QList<NBCore::MatrixEvent>& eventsOf(const std::optional<NBCore::EventBatch>& batch)
{
    static const QList<NBCore::MatrixEvent> none;
    return batch && batch->events ? *batch->events : none;
}

const QList<NBCore::MatrixEvent>& eventsOf(const std::optional<NBCore::SyncResponse::Timeline>& timeline)
{
    static const QList<NBCore::MatrixEvent> none;
    return timeline && timeline->events ? *timeline->events : none;
}

// Puts back what a cut-short timeline dropped: the events and cursors held before it.
void mergeCutHistory(NBCore::ChatRoom& room, const NBCore::ChatRoom& previous)
{
    QHash<QString, NBCore::MatrixEvent> events = previous.events();
    for (auto event = room.events().cbegin(); event != room.events().cend(); ++event)
        events.insert(event.key(), event.value());
    room.setEvents(std::move(events));
    room.previousBatch = previous.previousBatch;
    for (auto cursor = previous.historyCursors.cbegin(); cursor != previous.historyCursors.cend(); ++cursor) {
        if (!room.historyCursors.contains(cursor.key()))
            room.historyCursors.insert(cursor.key(), cursor.value());
    }
    room.historyExhausted = previous.historyExhausted;
}

// The room's feed, built on what the feed before it read when there is one.
void buildFeed(std::optional<RoomFeed>& feed, const NBCore::ChatRoom& room, const QSet<QString>& agents,
               const QHash<QString, RoomFeed>& feeds)
{
    const auto previous = feeds.constFind(room.id());
    if (previous == feeds.cend())
        feed.emplace(room, agents);
    else
        feed.emplace(room, agents, *previous);
}

// The rooms of one reply often list the same people under the same names, as a team's rooms do: equal
// member tables become one shared table, which a room copies only when its own members change, rather
// than a table of its own in each room. A table is compared only with the last few kept of its size, so
// that rooms of other people cost a lookup. Rooms are finished side by side, so the tables are locked.
class SharedMemberTables {
public:
    void share(QHash<QString, QString>& table)
    {
        if (table.isEmpty())
            return;
        const std::lock_guard lock(m_mutex);
        QList<QHash<QString, QString>>& kept = m_bySize[table.size()];
        for (const QHash<QString, QString>& candidate : std::as_const(kept)) {
            if (candidate == table) {
                table = candidate;
                return;
            }
        }
        if (kept.size() == comparedPerSize)
            kept.removeFirst();
        kept.append(table);
    }

private:
    static constexpr qsizetype comparedPerSize = 4;
    std::mutex m_mutex;
    QHash<qsizetype, QList<QHash<QString, QString>>> m_bySize;
};

template <typename Field, typename Signal>
void removeKey(Workspace* workspace, Field& field, Signal changed, const QString& key)
{
    if (field.remove(key))
        emit(workspace->*changed)();
}

} // namespace

void Workspace::apply(const NBCore::SyncResponse& response)
{
    const std::optional<NBCore::SyncResponse::Rooms>& sections = response.rooms;
    const std::optional<QString> previousToken = m_matrix.nextBatch;
    // Copies of only the rooms whose timeline this reply cuts short: the rest are never copied.
    QHash<QString, NBCore::ChatRoom> previous;
    if (sections && sections->join) {
        for (auto room = sections->join->cbegin(); room != sections->join->cend(); ++room) {
            const std::optional<NBCore::SyncResponse::Timeline>& timeline = room.value().timeline;
            const auto held = m_matrix.rooms.constFind(room.key());
            if (timeline && timeline->limited == true && held != m_matrix.rooms.cend())
                previous.insert(room.key(), *held);
        }
    }

    // The feeds of the rooms that the reply brings events to are built beside their rooms, on the thread
    // that has just folded the room in, rather than in a pass of their own over all of them again.
    const QSet<QString> agents = agentIDs();
    QHash<QString, qsizetype> feedSlots;
    if (sections && sections->join) {
        for (auto room = sections->join->cbegin(); room != sections->join->cend(); ++room) {
            if (!m_feeds.contains(room.key()) || !eventsOf(room->timeline).isEmpty())
                feedSlots.insert(room.key(), feedSlots.size());
        }
    }
    std::vector<std::optional<RoomFeed>> feedsBuilt(std::size_t(feedSlots.size()));

    QStringList rebuilt;
    bool gapsTouched = false;
    bool hydratedTouched = false;
    editMatrix([&](NBCore::MatrixState& matrix) {
        const auto inRanges = [](qsizetype count, const std::function<void(qsizetype, qsizetype)>& work) {
            forEachRange(count, roomsPerThread, work);
        };
        SharedMemberTables members;
        SharedMemberTables memberAvatars;
        // Reads only the reply and the copies taken before, so that the rooms are finished side by side.
        const auto finish = [&](const QString& id, NBCore::ChatRoom& room) {
            const NBCore::SyncResponse::JoinedRoom& joined = *sections->join->constFind(id);
            retainRoomDetails(room, eventsOf(joined.state));
            retainRoomDetails(room, eventsOf(joined.timeline));
            if (const auto before = previous.constFind(id); before != previous.cend())
                mergeCutHistory(room, *before);
            // Rebuilds the message list once, when a step above dropped it (putting back cut history does).
            room.ingest({});
            // Before the feed is built, which keeps the table it read.
            members.share(room.members);
            memberAvatars.share(room.memberAvatars);
            if (const auto slot = feedSlots.constFind(id); slot != feedSlots.cend())
                buildFeed(feedsBuilt[std::size_t(*slot)], room, agents, m_feeds);
        };
        matrix.apply(response, user(), inRanges, finish);
        if (!sections || !sections->join)
            return;
        for (auto entry = sections->join->cbegin(); entry != sections->join->cend(); ++entry) {
            const QString& id = entry.key();
            if (!matrix.rooms.contains(id))
                continue;
            if (previous.contains(id)) {
                const auto gap = m_gaps.constFind(id);
                const std::optional<QString> start = gap != m_gaps.cend() ? std::optional(gap->cursor) : previousToken;
                if (start) {
                    m_gaps.insert(id, HistoryGap{*start, entry->timeline->prev_batch.value_or(response.next_batch)});
                    gapsTouched = true;
                }
                hydratedTouched = m_hydrated.remove(id) || hydratedTouched;
            }
            if (!m_feeds.contains(id) || !eventsOf(entry->timeline).isEmpty())
                rebuilt.append(id);
        }
    });
    if (gapsTouched)
        emit gapsChanged();
    if (hydratedTouched)
        emit hydratedChanged();

    if (sections && sections->invite) {
        const QString self = user();
        editInviters([&](QHash<QString, QString>& inviters) {
            editInvitationPictures([&](QHash<QString, Portrait>& pictures) {
                for (auto entry = sections->invite->cbegin(); entry != sections->invite->cend(); ++entry) {
                    const QList<NBCore::MatrixEvent>& state = eventsOf(entry.value().invite_state);
                    const NBCore::MatrixEvent* own = nullptr;
                    const NBCore::MatrixEvent* avatar = nullptr;
                    for (const NBCore::MatrixEvent& event : state) {
                        if (!own && event.type() == u"m.room.member" && event.state_key() == self)
                            own = &event;
                        if (!avatar && event.type() == u"m.room.avatar" && event.state_key() == QString())
                            avatar = &event;
                    }
                    if (own && own->sender())
                        inviters.insert(entry.key(), *own->sender());
                    else
                        inviters.remove(entry.key());
                    const std::optional<QString> url = avatar ? avatar->content().string(u"url") : std::nullopt;
                    if (Portrait::media(url))
                        pictures.insert(entry.key(), Portrait{QString(), entry.key(), *url, false});
                    else
                        pictures.remove(entry.key());
                }
            });
        });
    }
    const auto pending = [this](const QString& room) { return m_matrix.invites.contains(room); };
    if (std::any_of(m_inviters.keyBegin(), m_inviters.keyEnd(), std::not_fn(pending)))
        editInviters([&](QHash<QString, QString>& inviters) { inviters.removeIf([&](auto entry) { return !pending(entry.key()); }); });
    if (std::any_of(m_invitationPictures.keyBegin(), m_invitationPictures.keyEnd(), std::not_fn(pending)))
        editInvitationPictures([&](QHash<QString, Portrait>& pictures) {
            pictures.removeIf([&](auto entry) { return !pending(entry.key()); });
        });

    // Agents changed meanwhile make every feed built beside its room out of date.
    std::vector<std::optional<RoomFeed>> built(std::size_t(rebuilt.size()));
    if (agentIDs() == agents) {
        for (qsizetype i = 0; i < rebuilt.size(); ++i)
            built[std::size_t(i)] = std::move(feedsBuilt[std::size_t(feedSlots.value(rebuilt.at(i)))]);
    }
    feedsBuilt.clear();
    rebuild(rebuilt, std::move(built));
    if (sections && sections->leave) {
        for (auto room = sections->leave->cbegin(); room != sections->leave->cend(); ++room)
            clearRoom(room.key(), false);
    }
}

void Workspace::rebuild(const QString& room)
{
    rebuild(QStringList{room});
}

void Workspace::rebuild(const QStringList& rooms)
{
    rebuild(rooms, std::vector<std::optional<RoomFeed>>(std::size_t(rooms.size())));
}

void Workspace::rebuild(const QStringList& rooms, std::vector<std::optional<RoomFeed>> built)
{
    // A feed is built from its own room alone: the feeds of the rooms of one reply are built side by side.
    const QSet<QString> agents = agentIDs();
    forEachRange(rooms.size(), roomsPerThread, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (built[std::size_t(i)])
                continue;
            const auto held = m_matrix.rooms.constFind(rooms.at(i));
            if (held != m_matrix.rooms.cend())
                buildFeed(built[std::size_t(i)], *held, agents, m_feeds);
        }
    });
    // Rooms whose entry is written: built now, or held before and removed.
    QStringList changed;
    QSet<QString> seen;
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        const QString& room = rooms.at(i);
        if ((built[std::size_t(i)] || m_feeds.contains(room)) && !seen.contains(room)) {
            seen.insert(room);
            changed.append(room);
        }
    }
    if (!changed.isEmpty()) {
        editFeeds([&](QHash<QString, RoomFeed>& feeds) {
            for (qsizetype i = 0; i < rooms.size(); ++i) {
                if (std::optional<RoomFeed>& feed = built[std::size_t(i)])
                    feeds.insert(rooms.at(i), std::move(*feed));
                else
                    feeds.remove(rooms.at(i));
            }
        });
        for (const QString& room : std::as_const(changed))
            emit roomFeedChanged(room);
    }
    for (const QString& room : rooms)
        reconcileStops(room);
}

void Workspace::clearRoom(const QString& room, bool keepMembership)
{
    discardCache(room);
    const auto namesRoom = [&](const HistoryEntry& entry) {
        return entry.section != SectionID::Work && entry.room == room;
    };
    if (std::any_of(m_history.cbegin(), m_history.cend(), namesRoom))
        editHistory([&](QList<HistoryEntry>& history) { history.removeIf(namesRoom); });
    if (m_inboxJump && m_inboxJump->room == room)
        setInboxJump(std::nullopt);
    if (!keepMembership && (m_matrix.rooms.contains(room) || m_matrix.invites.contains(room))) {
        editMatrix([&](NBCore::MatrixState& matrix) {
            matrix.rooms.remove(room);
            matrix.invites.remove(room);
        });
    }
    // Each field is written, and its views told, only when it holds the room.
    if (m_feeds.remove(room)) {
        emit feedsChanged();
        emit roomFeedChanged(room);
    }
    removeKey(this, m_gaps, &Workspace::gapsChanged, room);
    removeKey(this, m_roomLoadErrors, &Workspace::roomLoadErrorsChanged, room);
    removeKey(this, m_drafts, &Workspace::draftsChanged, room);
    removeKey(this, m_otherDrafts, &Workspace::otherDraftsChanged, room);
    removeKey(this, m_uploads, &Workspace::uploadsChanged, room);
    removeKey(this, m_hydrated, &Workspace::hydratedChanged, room);
    removeKey(this, m_queues, &Workspace::queuesChanged, room);
    removeKey(this, m_stopping, &Workspace::stoppingChanged, room);
    removeKey(this, m_receipts, &Workspace::receiptsChanged, room);
    removeKey(this, m_markers, &Workspace::markersChanged, room);
    removeKey(this, m_reading, &Workspace::readingChanged, room);
    removeKey(this, m_expandedTools, &Workspace::expandedToolsChanged, room);
    removeKey(this, m_inviters, &Workspace::invitersChanged, room);

    const QString question = QStringLiteral("question/") + room + u'/';
    const QString approval = QStringLiteral("approval/") + room + u'/';
    const auto decidesHere = [&](const QString& key) { return key.startsWith(question) || key.startsWith(approval); };
    const auto entryDecidesHere = [&](const auto& entry) { return decidesHere(entry.key()); };
    if (m_questionDrafts.removeIf(entryDecidesHere))
        emit questionDraftsChanged();
    if (m_attempts.removeIf(entryDecidesHere))
        emit attemptsChanged();
    if (m_submitted.removeIf(entryDecidesHere))
        emit submittedChanged();
    if (m_submitting.removeIf(decidesHere))
        emit submittingChanged();
    if (m_selections.removeIf([&](const auto& entry) { return entry.value() == room; }))
        emit selectionsChanged();
}

} // namespace Nembra
