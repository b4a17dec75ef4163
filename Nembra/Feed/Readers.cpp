// Who has read a message, and what became of a supplement to a group run: the message's read audience,
// read positions, session receipts and the agents' acknowledgements.
#include "Nembra/Feed/Readers.h"

#include "NBCore/Matrix/SmallMap.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/RoomFeed.h"

using namespace NBCore;

namespace Nembra {

namespace {

// The audience members the message addresses; none when it restricts nothing.
std::optional<QSet<QString>> recipients(const ChatMessage& message, const JSONArray& members)
{
    // When the content has a mentions object it decides alone and the body is not looked at. A
    // room mention or an empty id list restricts nothing.
    if (const JSONObject* mentions = message.content().objectPtr(u"m.mentions")) {
        const QStringList ids = mentions->strings(u"user_ids");
        if (mentions->isTrue(u"room") || ids.isEmpty())
            return std::nullopt;
        return QSet<QString>(ids.cbegin(), ids.cend());
    }
    QSet<QString> result;
    qsizetype start = -1;
    const QString& body = message.body();
    // Runs one step past the end so that a last word with no space after it is closed too. Only
    // mentions at the start count: "@ann @bo hi @cy" yields ann and bo, since "hi" ends the scan.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        const bool space = i == body.size() || body.at(i).isSpace();
        if (!space) {
            if (start < 0)
                start = i;
            continue;
        }
        if (start < 0)
            continue;
        const QStringView piece = QStringView(body).mid(start, i - start);
        start = -1;
        if (!piece.startsWith(u'@'))
            break;
        if (piece == u"@room")
            return std::nullopt;
        const JSONObject* match = nullptr;
        int matches = 0;
        for (const JSONValue& element : members) {
            const JSONObject* row = element.objectPtr();
            if (!row)
                continue;
            const JSONObject& member = *row;
            const QString user = FeedContent::text(member, u"user_id");
            const QStringList parts = user.split(u':', Qt::SkipEmptyParts);
            // A member answers to the full id, to the part before its first colon, or to "@" and
            // the display name. For user "@ann:host" named "Ann", the pieces "@ann:host", "@ann"
            // and "@Ann" all match; case matters.
            if (user == piece || (!parts.isEmpty() && parts.first() == piece)
                || u'@' + FeedContent::text(member, u"display_name") == piece) {
                match = &member;
                ++matches;
            }
        }
        // A name that fits no member, or several, lifts the restriction for the whole message,
        // even when earlier names were resolved.
        if (matches != 1)
            return std::nullopt;
        result.insert(FeedContent::text(*match, u"user_id"));
    }
    // An empty set would shut every member out in readers(), so a body without leading mentions
    // gives none instead.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace

QString supplementStatusText(SupplementStatus status)
{
    switch (status) {
    case SupplementStatus::Waiting: return QStringLiteral("补充待确认");
    case SupplementStatus::Accepted: return QStringLiteral("补充已接受");
    case SupplementStatus::Rejected: return QStringLiteral("补充未被接受");
    case SupplementStatus::Ended: return QStringLiteral("运行已结束，补充未被接受");
    }
    return {};
}

// The inverse of supplementStatusText, compared against its texts so that the two cannot drift
// apart. The label must match exactly.
std::optional<SupplementStatus> supplementStatus(QStringView label)
{
    for (SupplementStatus status : {SupplementStatus::Waiting, SupplementStatus::Accepted, SupplementStatus::Rejected,
                                    SupplementStatus::Ended}) {
        if (label == supplementStatusText(status))
            return status;
    }
    return std::nullopt;
}

// The content of the agent's latest acknowledgement of this request for this run, found among the
// evidence kept under the request's id. The sender must be the agent itself, and an
// acknowledgement of another run does not count.
std::optional<JSONObject> RoomFeed::groupAck(const QString& request, const QString& agent, const QString& run) const
{
    const auto events = evidence.constFind(request);
    if (events == evidence.cend())
        return std::nullopt;
    const MatrixEvent* latest = nullptr;
    for (const MatrixEvent& event : *events) {
        if (event.type() != u"dez.udizir.group_control_ack" || !event.sender() || *event.sender() != agent
            || FeedContent::text(event.content(), u"run_id") != run)
            continue;
        if (!latest || FeedEvents::earlier(*latest, event))
            latest = &event;
    }
    return latest ? std::optional(latest->content()) : std::nullopt;
}

std::optional<SupplementStatus> RoomFeed::supplementStatus(const QString& id, const ChatRoom& room,
                                                           const QSet<QString>& agents) const
{
    // Only a version 1 "steer" control event with exactly one target, whose agent is among
    // `agents`, has a status. None means that this is no such supplement, while one not yet
    // acknowledged is Waiting.
    const auto event = room.events().constFind(id);
    if (event == room.events().cend() || event->type() != u"dez.udizir.group_control"
        || FeedContent::text(event->content(), u"action") != u"steer" || event->content().number(u"version") != 1.0)
        return std::nullopt;
    const QList<JSONObject> targets = FeedContent::rows(event->content(), u"targets");
    if (targets.size() != 1)
        return std::nullopt;
    const QString agent = FeedContent::text(targets.first(), u"agent_id");
    if (!agents.contains(agent))
        return std::nullopt;
    const std::optional<JSONObject> ack = groupAck(id, agent, FeedContent::text(targets.first(), u"run_id"));
    if (!ack)
        return SupplementStatus::Waiting;
    if (FeedContent::text(*ack, u"status") == u"accepted")
        return SupplementStatus::Accepted;
    // Any status but "accepted", even a missing one, counts as a refusal; the reason then only
    // separates an ended run from a plain rejection.
    return FeedContent::text(*ack, u"reason") == u"run_ended" ? SupplementStatus::Ended : SupplementStatus::Rejected;
}

QList<MessageReader> RoomFeed::readers(const ChatMessage& message, const ChatRoom& room,
                                       const ReadPositions& positions, const QSet<QString>& agents,
                                       const QSet<QString>& humans, bool includeUnconfirmed) const
{
    const QHash<QString, MatrixEvent>& events = room.events();
    const auto creating = events.constFind(message.id());
    if (creating == events.cend())
        return {};
    const JSONObject* audience = creating->content().objectPtr(u"dez.udizir.read_audience");
    if (!audience || audience->number(u"version") != 1.0)
        return {};
    // Lets `members` be a reference in both cases, without a copy. An audience that lists no
    // members gives an empty result.
    static const JSONArray none;
    const JSONValue* listed = audience->find(u"members");
    const JSONArray& members = listed && listed->arrayPtr() ? *listed->arrayPtr() : none;
    const std::optional<QSet<QString>> addressed = recipients(message, members);
    // The event that evidence and read positions are matched against: the one latestID holds for
    // the message, else the message itself.
    const QString key = latestID.value(message.id(), message.id());
    const QString thread = FeedContent::thread(message.content())
                               .value_or(FeedContent::thread(creating->content()).value_or(QStringLiteral("main")));

    const QList<JSONObject> targets = FeedContent::rows(creating->content(), u"targets");
    QSet<QString> validAgents;
    for (const JSONObject& target : targets) {
        const QString agent = FeedContent::text(target, u"agent_id");
        if (agent.startsWith(u'@') && agent.contains(u':') && agent != message.sender()
            && !FeedContent::text(target, u"run_id").isEmpty())
            validAgents.insert(agent);
    }
    // Agents are collected in a set, so the sizes agree only when every target is valid and no
    // agent is named twice: three targets of which two share an agent give 2 against 3. Once
    // another event stands for the message, acknowledgements no longer confirm it.
    const bool acknowledgeable = creating->type() == u"dez.udizir.group_control" && key == message.id()
        && validAgents.size() == targets.size();

    // A message's evidence is a handful of events: a small map allocates no hash for them.
    NBCore::SmallMap<QString, bool> confirmed;
    for (const MatrixEvent& event : evidence.value(key)) {
        if (!event.sender())
            continue;
        const QString& sender = *event.sender();
        if (event.type() == u"dez.udizir.group_control_ack") {
            const QString run = FeedContent::text(event.content(), u"run_id");
            const bool accepted = FeedContent::text(event.content(), u"status") == u"accepted" && acknowledgeable
                && std::any_of(targets.cbegin(), targets.cend(), [&](const JSONObject& target) {
                       return FeedContent::text(target, u"agent_id") == sender
                           && FeedContent::text(target, u"run_id") == run;
                   });
            // An acknowledgement that does not qualify leaves no entry, so the member is still
            // judged by the rules further down.
            if (accepted)
                confirmed.insert(sender, true);
        } else if (!confirmed.value(sender)) {
            // A sender once confirmed stays so, and a later "read" can still raise a false entry;
            // the order of the evidence therefore does not matter.
            confirmed.insert(sender, FeedContent::text(event.content(), u"status") == u"read");
        }
    }

    // A position on another event counts only while the message stands for itself, as it does not
    // show that a newer text was seen. That event must be in the room and strictly later: for a
    // message at 100, one at 150 covers it and one at 100 does not.
    const auto covers = [&](const ReadPosition& position) {
        if (position.event == key)
            return true;
        if (key != message.id())
            return false;
        const auto read = events.constFind(position.event);
        return read != events.cend() && read->timestamp() > message.timestamp();
    };
    // Either position is enough: when the one in the message's thread is missing or falls short,
    // the reader's position without a thread is tried.
    const auto hasRead = [&](const QString& user) {
        ReaderKey reader{user, thread};
        if (const ReadPosition* position = positions.find(reader); position && covers(*position))
            return true;
        reader.thread.reset();
        const ReadPosition* position = positions.find(reader);
        return position && covers(*position);
    };

    // Starting with the sender keeps them out of their own readers. It also drops repeated
    // members, so the first row listed for a user wins.
    QSet<QString> seen{message.sender()};
    QList<MessageReader> result;
    result.reserve(members.size());
    for (const JSONValue& element : members) {
        const JSONObject* member = element.objectPtr();
        const QString* user = member ? member->stringPtr(u"user_id") : nullptr;
        if (!user || user->isEmpty() || seen.contains(*user))
            continue;
        seen.insert(*user);
        if (addressed && !addressed->contains(*user))
            continue;
        const QString* displayName = member->stringPtr(u"display_name");
        const QString& name = displayName && !displayName->isEmpty() ? *displayName : *user;
        const QString* kindText = member->stringPtr(u"kind");
        const QStringView kind = kindText ? QStringView(*kindText) : QStringView();
        // Evidence goes first, for agents and humans alike, and a false entry there is not
        // overruled by a read position. Positions are consulted only for humans: a member whose
        // kind is "agent" or who is in `agents` is ruled out, and `humans` helps when the kind
        // does not say "human". Anyone left is listed as unread, and only on request.
        if (const auto evidenced = confirmed.constFind(*user); evidenced != confirmed.cend())
            result.append({*user, name, *evidenced});
        else if (kind != u"agent" && !agents.contains(*user) && (kind == u"human" || humans.contains(*user)))
            result.append({*user, name, hasRead(*user)});
        else if (includeUnconfirmed)
            result.append({*user, name, false});
    }
    return result;
}

} // namespace Nembra
