#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Feed/Notices.h"
#include "Nembra/Feed/ReadPositions.h"
#include "Nembra/Feed/Readers.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Nembra {

namespace FeedFacts {
struct Built;
struct Cache;
struct Message;
struct RunMemo;
} // namespace FeedFacts
class FeedBuilder;

// Message id → the event whose content it shows: its winning edit, else itself; read as a table is.
// Sorted pairs of the ids that the feed's events hold, rather than a table of copies, since every feed
// has one for each of its messages and few are asked.
class LatestIDs {
public:
    QString value(const QString& id, const QString& otherwise = QString()) const;
    bool contains(const QString& id) const { return find(id) != nullptr; }
    bool isEmpty() const;
    bool operator==(const LatestIDs& other) const;

private:
    friend class FeedBuilder;
    const QString* find(const QString& id) const;
    // Holds them in `latest`.
    std::shared_ptr<const FeedFacts::Cache> m_cache;
};

// What the timeline shows of one room: the ordered messages with edits, redactions and stops folded in,
// the run state and tool steps of agent messages, the answer bubbles and the read evidence. A value built
// complete from a room and the deployment's agents, then only read. Maps are keyed by message id.
class RoomFeed {
public:
    RoomFeed();
    RoomFeed(const NBCore::ChatRoom& room, const QSet<QString>& agents);
    // The same feed, reusing what `previous` read of every event that has not changed since.
    RoomFeed(const NBCore::ChatRoom& room, const QSet<QString>& agents, const RoomFeed& previous);

    QList<NBCore::ChatMessage> messages;
    QList<ChatBubble> bubbles;
    QSet<QString> stopped;
    QHash<QString, RunPhase> phases;
    // Owner message id → the tool steps its bubble shows.
    QHash<QString, QList<NBCore::JSONObject>> process;
    // Message id → the message whose bubble shows its tool steps.
    QHash<QString, QString> owner;
    // The event up to which the room counts as read.
    std::optional<QString> receipt;
    // Message id → the event whose content it shows: its winning edit, else itself.
    LatestIDs latestID;
    // Event id → the session receipts and acknowledgements that speak about it.
    QHash<QString, QList<NBCore::MatrixEvent>> evidence;
    double lastActivity = 0;
    // Messages that edits replace but that the room does not hold.
    QSet<QString> missing;

    // Every field above, in order.
    bool operator==(const RoomFeed& other) const;

    // Built from a previous feed whose events the room still holds unchanged: the room only gained events
    // since, which may still edit, redact or stop messages shown before, or be older history.
    bool onlyAdded() const { return m_onlyAdded; }

    // ---- bubble grouping and timeline queries

    // Whether `bubble` continues the visual group of `previous`, the bubble shown before it.
    bool groups(const ChatBubble& bubble, const ChatBubble& previous, const QString& user) const;
    // The bubble beside which the controls of an active run are drawn.
    std::optional<QString> controlAnchor(const Execution& run) const;
    // For each bubble, whether its text or a text of its tool steps holds the term, ignoring case as
    // `QString::contains` does; every bubble holds the empty term.
    std::vector<bool> matching(const QString& term) const;
    // Reads the tool steps' texts for `matching` beside the calling thread, ahead of the first term: a
    // search that opens reads them while the user types.
    void prepareSearch() const;
    // "用时 12 秒", "用时不到 1 秒", or none.
    std::optional<QString> elapsedLabel(const QString& key) const;
    // Message id of an answer → whole seconds its run took.
    const QHash<QString, qint64>& elapsedSeconds() const { return elapsed; }

    // ---- notices and event lookup

    // The notices among the bubbles, newest first.
    QList<RoomNotice> notices(const QString& user) const;
    // The notices newer than the read marker; none without a known marker.
    QList<RoomNotice> unreadNotices(const QString& user, const std::optional<QString>& marker,
                                    const NBCore::ChatRoom& room) const;
    // The bubble that shows the event.
    std::optional<QString> root(const QString& event, const NBCore::ChatRoom& room) const;

    // ---- read state

    // The content of the latest acknowledgement of the request by the agent for the run.
    std::optional<NBCore::JSONObject> groupAck(const QString& request, const QString& agent, const QString& run) const;
    std::optional<SupplementStatus> supplementStatus(const QString& id, const NBCore::ChatRoom& room,
                                                     const QSet<QString>& agents) const;
    // The audience members of the message with whether each has read it; the sender never included.
    QList<MessageReader> readers(const NBCore::ChatMessage& message, const NBCore::ChatRoom& room,
                                 const ReadPositions& positions, const QSet<QString>& agents,
                                 const QSet<QString>& humans, bool includeUnconfirmed = false) const;

    // ---- agent runs of the room the feed was built from, kept until the next feed

    QList<Execution> active(const NBCore::ChatRoom& room, const QString& user, const QSet<QString>& agents) const;
    std::optional<QString> confirmation(const Execution& run, const NBCore::ChatRoom& room, const QString& user) const;

    // Whether the message shows only its run's process, from the facts the feed holds of it when they are
    // of this very message.
    bool processOnly(const NBCore::ChatMessage& message) const;

private:
    friend class FeedBuilder;

    // What the feed built of the message with this id and time, when it shows it.
    const FeedFacts::Built* built(const NBCore::ChatMessage& message) const;
    const FeedFacts::Message* facts(const NBCore::ChatMessage& message) const;

    // Message id of an answer → whole seconds its run took.
    QHash<QString, qint64> elapsed;
    std::shared_ptr<const FeedFacts::Cache> m_cache;
    std::shared_ptr<FeedFacts::RunMemo> m_runs;
    bool m_onlyAdded = false;
};

} // namespace Nembra
