#pragma once

#include "NBCore/Conversation/Approval.h"
#include "NBCore/Conversation/QuestionRequest.h"
#include "Nembra/Feed/Notices.h"
#include "Nembra/Workspace/InboxEntry.h"
#include "Nembra/Workspace/Workspace.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace Nembra {

// Whether a message's content has a key of the agent protocol or the mentions, without which it is no
// request, receipt, answer or notice: one look over its few keys instead of a search for each, in the
// passes that read every message of a room.
bool mayMatter(const NBCore::JSONObject& content);

// The messages of one room's feed that may decide a request: receipts and the user's own answers by
// the request id they name, as positions in the feed's order, and where each message that carries a
// request stands. Built once per feed and user, from the index of the feed before where there is one.
struct DecisionIndex {
    QList<NBCore::ChatMessage> messages;
    QString user;
    QHash<QString, qsizetype> positions;
    QHash<QString, QList<qsizetype>> candidates;

    DecisionIndex(const QList<NBCore::ChatMessage>& feed, const QString& user, const DecisionIndex* earlier = nullptr);

private:
    // Calls `visit` with each request id the message is a candidate for, in order.
    template <typename Visit>
    void forEachRequest(const NBCore::ChatMessage& message, Visit&& visit) const;
};

// What one room's inbox entries were computed from; entries are computed again when any of it differs.
struct InboxInputs {
    QList<NBCore::ChatMessage> messages;
    QString user;
    QSet<QString> agents;
    std::optional<QString> marker;
    bool shown = false;
    // Only for rooms whose feed carries requests: the rules and bookkeeping their status reads.
    bool requests = false;
    bool archived = false;
    bool canPost = false;
    bool admin = false;
    QStringList bookkeeping;

    bool operator==(const InboxInputs& other) const
    {
        return messages.isSharedWith(other.messages) && user == other.user && agents == other.agents
            && marker == other.marker && shown == other.shown && requests == other.requests
            && archived == other.archived && canPost == other.canPost && admin == other.admin
            && bookkeeping == other.bookkeeping;
    }
};

// Where the bubbles of a room's feed stand whose message may matter, in order: the bubbles that are the
// very ones of the feed before, from the start, are not read again.
struct MatteringBubbles {
    // The requests one message carries, read from it once.
    struct Requests {
        std::optional<NBCore::Approval> approval;
        QList<NBCore::QuestionRequest> questions;
    };
    // What a message is to one user among one set of agents, read from it once: a growing answer then
    // reads only its own message again, not every message that may matter.
    struct Reading {
        std::optional<RoomNotice> notice;
        bool fromAgent = false;
    };
    QList<ChatBubble> bubbles;
    QList<qsizetype> positions;
    // Beside `positions`: the requests of each, once some inbox asked.
    QList<std::optional<Requests>> requests;
    // Beside `positions`: the reading of each for `reader` and `agents`, once some inbox asked.
    QList<std::optional<Reading>> readings;
    QString reader;
    QSet<QString> agents;

    void update(const QList<ChatBubble>& now);
    // Forgets the readings when the user or the agents are no longer the ones they were read for.
    void readFor(const QString& user, const QSet<QString>& agentIDs);
    // The requests of the message at `positions[index]` of the room `roomID`.
    const Requests& requestsAt(qsizetype index, const QString& roomID);
    // The reading of the message at `positions[index]` for the user and agents of the last readFor().
    const Reading& readingAt(qsizetype index);
};

struct RoomInbox {
    InboxInputs inputs;
    MatteringBubbles mattering;
    QList<InboxEntry> entries;
    // The entries stand until the earliest of their deadlines.
    std::optional<double> validUntil;
};

// Whether the user may post in a room, kept while the room's events are the same shared ones: the
// power levels are found by reading every event, which a sync that touched other rooms need not repeat.
struct PostingRight {
    QHash<QString, NBCore::MatrixEvent> events;
    QString user;
    bool shown = false;
    bool archived = false;
    bool allowed = false;
};

struct Workspace::DecisionMemo {
    QHash<QString, PostingRight> posting;
    QHash<QString, std::shared_ptr<const DecisionIndex>> indexes;
    QHash<QString, RoomInbox> inboxes;
};

// The index of the room's current feed, built again only when the feed's messages are not the ones it
// was built from.
std::shared_ptr<const DecisionIndex> indexOf(Workspace::DecisionMemo& memo, const QString& room, const RoomFeed& feed,
                                             const QString& user);

} // namespace Nembra
