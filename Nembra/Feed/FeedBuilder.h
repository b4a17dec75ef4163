#pragma once

// The working state of one feed construction.
#include "Nembra/Feed/FeedFacts.h"
#include "Nembra/Feed/ParallelWork.h"
#include "Nembra/Feed/RoomFeed.h"

#include <QHash>
#include <QSet>

#include <functional>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Nembra {

// Takes the former table in place of an equal new one, so that both feeds share it.
template <typename Table>
void shareUnchanged(Table& table, const Table& former)
{
    if (table == former)
        table = former;
}

class FeedBuilder {
public:
    // `previous` is the room's feed before, whose facts the new feed builds on; none for a fresh feed.
    FeedBuilder(RoomFeed& feed, const NBCore::ChatRoom& room, const QSet<QString>& agents, const RoomFeed* previous);
    void build();

private:
    using Event = FeedFacts::Event;
    struct StopCheck {
        bool dropped = false;
        // The message's run phase has ended.
        bool ended = false;
        // The time the message's run was stopped; edits after it are not shown.
        std::optional<double> bound = std::nullopt;
        // The message's run phase, and the alias under which the message is shown stopped.
        std::optional<RunPhase> phase = std::nullopt;
        const QString* stoppedKey = nullptr;
    };
    // One run group: positions in the feed's messages, in order.
    using Run = QList<qsizetype>;
    // A run key with the hash that the run tables use, worked out where the keys are read side by side.
    struct HashedKey {
        RunKey key;
        size_t seed;
        size_t hash;
        explicit HashedKey(RunKey runKey, size_t hashSeed = QHashSeed::globalSeed())
            : key(std::move(runKey)), seed(hashSeed), hash(qHash(key, hashSeed))
        {
        }
        bool operator==(const HashedKey& other) const { return hash == other.hash && key == other.key; }
        friend size_t qHash(const HashedKey& key, size_t seed) { return seed == key.seed ? key.hash : qHash(key.key, seed); }
    };

    // Fills a table of the cache beside the passes, which do not read it, when it is large.
    void fillTable(qsizetype size, std::function<void()> fill);
    void readEvents();
    void orderEvents();
    void firstPass();
    // The place in the display order of the event `target` with that id, or -1.
    qsizetype placeIndex(const NBCore::MatrixEvent& target, const QString& id) const;
    void recordRunState(const Event& facts);
    StopCheck checkStop(const Event& facts) const;
    void secondPass();
    // Reads only what every message being built shares, so that messages are built side by side.
    FeedFacts::Shared<FeedFacts::Built> builtMessage(const Event* source, const Event* edit) const;
    // The message of the room's own list with the same id and time, if any.
    const NBCore::ChatMessage* listedMessage(const NBCore::ChatMessage& message) const;
    bool redundant(const NBCore::ChatMessage& message, const Event& stored) const;
    void collectReports();

    // Run grouping and tool processes.
    void groupRuns();
    void fileSteps(qsizetype position, const HashedKey& key);
    void fileProcesses();
    QList<NBCore::JSONObject> foldSteps(const QList<qsizetype>& positions, const FeedFacts::Filing& filing) const;
    // Answer bubbles.
    void projectAnswers();
    void answerRun(const Run& run);
    void takeOverSteps(const Run& run);
    // Shows the steps of the message at `position` in the bubble of the message at `owner`.
    void own(qsizetype position, qsizetype owner);
    void repoint(const Run& run, qsizetype from, qsizetype to);
    // Whether another message's bubble shows the steps of the one at `position`.
    bool owned(qsizetype position) const { return m_ownerOf[std::size_t(position)] >= 0; }
    // The message whose bubble shows the steps of the one at `position`: its owner, else itself.
    qsizetype ownerOf(qsizetype position) const { return owned(position) ? m_ownerOf[std::size_t(position)] : position; }

    const NBCore::ChatMessage& message(qsizetype position) const { return m_feed.messages.at(position); }
    const FeedFacts::Message& facts(qsizetype position) const { return *m_facts[position]; }

    RoomFeed& m_feed;
    const NBCore::ChatRoom& m_room;
    const QSet<QString>& m_agents;
    const FeedFacts::Cache* m_previous;
    // The tables of the feed before: a table filled equal to its former one shares it instead, so that
    // the timeline tells an unchanged table at once.
    const RoomFeed* m_previousFeed;
    // The room's cached message list, while messages are being built.
    QList<NBCore::ChatMessage> m_roomMessages;
    std::shared_ptr<FeedFacts::Cache> m_cache;
    // The cache's tables being filled beside the passes.
    std::vector<std::unique_ptr<SideWork>> m_tables;

    // The events read anew, when every event of the previous table is still in the room unchanged.
    std::optional<std::vector<const Event*>> m_added;
    QSet<QString> m_redacted;
    // The shown events that are not redacted, in display order.
    std::vector<FeedFacts::Placed*> m_ordered;
    // Beside each place of the display order: the edits of its event by its sender, in order.
    std::vector<QList<const Event*>> m_edits;
    // Beside each of the feed's messages: its facts, and the events it was built from.
    std::vector<const FeedFacts::Message*> m_facts;
    std::vector<const FeedFacts::Built*> m_built;
    // Beside each of the feed's messages: its place in the display order, where the next feed finds what
    // this one built.
    std::vector<FeedFacts::Placed*> m_places;
    // Beside each of the feed's messages: its edits by its sender, or none.
    std::vector<const QList<const Event*>*> m_editsOf;
    // What the run-state reports of one agent said, looked up once per message of that agent.
    struct AgentRuns {
        // Run alias → its phase, and → the time of its first stop.
        QHash<QString, RunPhase> phases;
        QHash<QString, double> stopTimes;
        // The aliases under which the agent's messages were shown stopped.
        QSet<QString> stoppedKeys;
    };
    QHash<QString, AgentRuns> m_agentRuns;
    // Stop report id → the aliases it stopped.
    QHash<QString, QSet<QString>> m_stopAliases;

    // The runs in order of first appearance, so that the answers never depend on hash order, and each
    // run key's index among them.
    std::vector<Run> m_runs;
    QHash<HashedKey, qsizetype> m_runIndex;
    // Run key → position of the message that anchors its progress notice, and its tool process.
    QHash<HashedKey, qsizetype> m_noticeAnchors;
    QHash<HashedKey, qsizetype> m_processAnchors;
    // Beside each owner of tool steps: positions of the messages whose steps it shows, in order.
    std::vector<QList<qsizetype>> m_filed;

    // Position of a message → the answer bubble shown in its place.
    QHash<qsizetype, ChatBubble> m_answers;
    // Beside each of the feed's messages: whether its bubble is hidden, and whether its run has ended.
    std::vector<bool> m_hidden;
    std::vector<bool> m_ended;
    // Beside each of the feed's messages: the message whose bubble shows its steps, or -1.
    std::vector<qsizetype> m_ownerOf;
    // Beside each of the feed's messages: whether its bubble shows tool steps, and those steps. The feed's
    // tables by message id are filled from these once the runs are done.
    std::vector<bool> m_hasSteps;
    std::vector<QList<NBCore::JSONObject>> m_steps;
    // Beside each of the feed's messages: its run phase, if any; and the phases of the messages that the
    // feed does not show. The feed's table of phases is filled from these once the runs are done.
    std::vector<std::optional<RunPhase>> m_phases;
    std::vector<std::pair<const QString*, RunPhase>> m_unlistedPhases;
};

} // namespace Nembra
