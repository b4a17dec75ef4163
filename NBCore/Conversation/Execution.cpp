/*
 * Turns the execution updates that agents post in a room into Execution records and decides what
 * the user can do with them. latestExecutions folds the room's messages into one run per agent,
 * executions keeps the running ones, and controlTarget picks the one that a control message
 * addresses. Execution::control writes the stop content that stopsRun later recognises among the
 * room's events, so the two must agree on keys and shape. stopRequest weighs those events against
 * the recorded rejections, while canQueue and QueueRelease decide whether a completed run may
 * release a queue.
 */
#include "NBCore/Conversation/Execution.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Matrix/ChatRoom.h"

#include <QHash>

#include <algorithm>

namespace NBCore {

namespace {

// Writes the two keys that isTarget compares, so the two functions must change together.
JSONObject target(const Execution& run)
{
    return JSONObject{{QStringLiteral("agent_id"), run.agent}, {QStringLiteral("run_id"), run.run}};
}

bool isTarget(const JSONObject& object, const Execution& run)
{
    return object.string(u"agent_id") == run.agent && object.string(u"run_id") == run.run;
}

// Whether the stored event is a stop of the run that the user sent, still standing.
bool stopsRun(const MatrixEvent& event, const ChatRoom& room, const Execution& run, const QString& user)
{
    // An event without an id becomes an empty text here, which fails the "$" test below.
    const QString id = event.event_id().value_or(QString());
    // A stop sent before the run started cannot be meant for it. When the start is unknown, the
    // comparison is with 0 and no ordinary timestamp fails it.
    if (event.sender() != user || !id.startsWith(u'$') || room.messageReceipts.removed.contains(id)
        || event.state_key() || (event.room_id() && *event.room_id() != room.id())
        || event.isRedacted() || event.replacementID()
        || event.timestamp() < run.startedAt.value_or(0))
        return false;
    if (run.group) {
        if (event.type() != u"dez.udizir.group_control")
            return false;
        const JSONValue* version = event.content().find(u"version");
        const JSONValue* targets = event.content().find(u"targets");
        // Exactly one target is required, so an event that names two runs counts as a stop of
        // neither.
        return version && *version == JSONValue(1) && event.content().string(u"action") == u"stop" && targets
            && targets->arrayPtr() && targets->arrayPtr()->size() == 1 && targets->arrayPtr()->first().objectPtr()
            && isTarget(*targets->arrayPtr()->first().objectPtr(), run);
    }
    if (event.type() != u"m.room.message")
        return false;
    const std::optional<JSONObject> control = event.content().object(u"dez.udizir.control");
    return control && control->string(u"action") == u"stop" && isTarget(*control, run);
}

bool rejected(const ChatRoom& room, const QString& request, const Execution& run)
{
    const auto& rejections = room.messageReceipts.rejections;
    const auto found = rejections.constFind(request);
    if (found == rejections.cend())
        return false;
    // The inner key is checked against the removed set, so a removed rejection no longer counts,
    // while another one for the same agent and run still does.
    for (auto it = found->cbegin(); it != found->cend(); ++it) {
        if (it->agent == run.agent && it->run == run.run && !room.messageReceipts.removed.contains(it.key()))
            return true;
    }
    return false;
}

} // namespace

// The numbers grow with a run's progress, which lets latestExecutions refuse to move a run
// backwards. An unknown word makes it skip the update.
std::optional<int> executionPhase(QStringView status)
{
    if (status == u"running")
        return 0;
    if (status == u"stopping")
        return 1;
    if (status == u"stopped" || status == u"completed" || status == u"failed" || status == u"unavailable")
        return 2;
    return std::nullopt;
}

bool Execution::matches(const ChatMessage& message, const QString& roomID) const
{
    if (message.sender() != agent)
        return false;
    // An execution record settles the question alone; the message's own run id is read only when
    // there is no record.
    if (const std::optional<JSONObject> record = execution(message))
        return record->string(u"run_id") == run;
    const std::optional<QString> messageRun = message.runID();
    if (!messageRun || messageRun->isEmpty())
        return false;
    // Three forms of the id are accepted: the run itself, the reported message run id, or the
    // fixed prefix followed by, say, "!r:7" for room "!r" and run "7".
    return *messageRun == run || (messageRunID && *messageRun == *messageRunID)
        || *messageRun == QStringLiteral("codex:message:") + roomID + u':' + run;
}

JSONObject Execution::control(bool stopping, const QString& transaction) const
{
    const QString action = stopping ? QStringLiteral("stop") : QStringLiteral("steer");
    JSONObject addressed = target(*this);
    // A single run carries the action beside its target and ignores the transaction; a group run
    // lists the target and sends the transaction without hyphens in lower case, "AB-12" as "ab12".
    if (!group) {
        addressed.insert(QStringLiteral("action"), action);
        return JSONObject{{QStringLiteral("dez.udizir.control"), addressed}};
    }
    QString compact = transaction;
    compact.remove(u'-');
    return JSONObject{
        {QStringLiteral("version"), 1},
        {QStringLiteral("action"), action},
        {QStringLiteral("targets"), JSONArray{addressed}},
        {QStringLiteral("transaction_id"), compact.toLower()},
    };
}

QList<Execution> latestExecutions(const ChatRoom& room, const QString& user, const QSet<QString>& agents)
{
    if (!room.members.contains(user))
        return {};
    const bool twoMembers = room.members.size() == 2;
    QHash<QString, QString> lastStarted;
    QHash<QString, QString> lastReported;
    QHash<QString, Execution> accepted;
    for (const ChatMessage& message : room.messages()) {
        if (!agents.contains(message.sender()) || message.sender() == user || !room.members.contains(message.sender()))
            continue;
        const std::optional<JSONObject> update = execution(message);
        if (!update)
            continue;
        const QString run = update->string(u"run_id").value_or(QString());
        const QString status = update->string(u"status").value_or(QString());
        const std::optional<int> phase = executionPhase(status);
        const JSONValue* capabilityValue = update->find(u"capabilities");
        if (run.isEmpty() || !phase || !capabilityValue)
            continue;
        const QStringList capabilities = capabilityValue->strings();
        const QString messageRunID = update->string(u"message_run_id").value_or(QString());
        // Without a group capability, a message run id and the user among the controllers, the
        // update is read as one of a single run.
        const bool group = (capabilities.contains(u"group_stop") || capabilities.contains(u"group_steer"))
            && !messageRunID.isEmpty() && update->strings(u"controllers").contains(user);
        const QString prefix = group ? QStringLiteral("group_") : QString();
        const bool steer = capabilities.contains(prefix + QStringLiteral("steer"));
        const bool stop = capabilities.contains(prefix + QStringLiteral("stop"));
        // A group run needs just one of the two abilities, a single run needs both and a room of
        // exactly two members.
        if (group ? !(steer || stop) : !(twoMembers && steer && stop))
            continue;

        const QString key = message.sender() + u'/' + run;
        const auto existing = accepted.constFind(key);
        Execution record(message.sender(), run, status, group, steer, stop, capabilities.contains(prefix + QStringLiteral("steer_media")));
        record.messageRunID = update->string(u"message_run_id");
        // Only a running update gives a start time; later phases inherit it from the accepted
        // record. A run first seen as completed has none.
        if (*phase == 0)
            record.startedAt = message.timestamp();
        else if (existing != accepted.cend())
            record.startedAt = existing->startedAt;
        // Only the first accepted update of a run marks it as started, so a repeated "running" of
        // an older run does not displace a newer one.
        if (*phase == 0 && existing == accepted.cend())
            lastStarted.insert(message.sender(), key);
        lastReported.insert(message.sender(), key);
        // An equal or earlier phase changes nothing: after "completed", a late "running" is
        // ignored, and a second "running" keeps the first start time.
        if (existing != accepted.cend() && *executionPhase(existing->status) >= *phase)
            continue;
        // The iterator existing points into this hash and must not be used after the insertion.
        accepted.insert(key, record);
    }
    QStringList agentIDs = lastReported.keys();
    std::sort(agentIDs.begin(), agentIDs.end());
    QList<Execution> result;
    // A run seen starting wins over one merely reported later: if A started and then a first
    // update of B says "completed", A is the result. Both hashes hold only keys that are in
    // accepted, so the lookup finds a record.
    for (const QString& agent : agentIDs)
        result.append(accepted.value(lastStarted.value(agent, lastReported.value(agent))));
    return result;
}

QList<Execution> executions(const ChatRoom& room, const QString& user, const QSet<QString>& agents)
{
    QList<Execution> running = latestExecutions(room, user, agents);
    // Filtering comes after the choice, so an agent whose chosen run is stopping yields nothing,
    // even if another of its runs is running.
    running.removeIf([](const Execution& run) { return run.status != u"running"; });
    return running;
}

std::optional<Execution> controlTarget(const ChatRoom& room, const QList<Execution>& runs,
                                       const std::optional<QString>& mention, const std::optional<QString>& reply,
                                       bool single)
{
    const auto first = [&runs](auto predicate) -> std::optional<Execution> {
        const auto it = std::find_if(runs.cbegin(), runs.cend(), predicate);
        return it == runs.cend() ? std::nullopt : std::optional<Execution>(*it);
    };
    // A mention is final: when the mentioned agent has no run in the list, no other run is tried.
    if (mention)
        return first([&](const Execution& run) { return run.agent == *mention; });
    if (std::optional<Execution> singleRun = first([](const Execution& run) { return !run.group; }))
        return singleRun;
    if (reply) {
        const QList<ChatMessage> messages = room.messages();
        const auto replied = std::find_if(messages.cbegin(), messages.cend(), [&](const ChatMessage& message) {
            return message.id() == *reply || message.latestID() == *reply;
        });
        if (replied == messages.cend())
            return std::nullopt;
        // A replied message without a run id gives an empty optional, which equals no text, so
        // only its two message ids can then match.
        const std::optional<QString> repliedRun = replied->runID();
        return first([&](const Execution& run) {
            return run.agent == replied->sender() && run.messageRunID
                && (*run.messageRunID == repliedRun || *run.messageRunID == replied->id()
                    || *run.messageRunID == replied->latestID());
        });
    }
    if (runs.size() == 1 && (single || room.members.size() == 2))
        return runs.first();
    return std::nullopt;
}

StopRequest stopRequest(const ChatRoom& room, const Execution& run, const QString& user,
                        const std::optional<QString>& pendingID)
{
    if (run.status == u"stopping")
        return StopRequest::Waiting;
    if (run.status != u"running" || !run.stop)
        return StopRequest::None;
    QStringList requests;
    // The pending id counts only until the room holds that event; from then on stopsRun judges the
    // event itself and it is not counted twice.
    if (pendingID && !room.events().contains(*pendingID) && !room.messageReceipts.removed.contains(*pendingID))
        requests.append(*pendingID);
    for (auto it = room.events().cbegin(); it != room.events().cend(); ++it) {
        if (stopsRun(it.value(), room, run, user))
            requests.append(it.key());
    }
    if (requests.isEmpty())
        return StopRequest::None;
    if (!run.group)
        return StopRequest::Waiting;
    // One stop that is not rejected keeps the request waiting, so of two requests both must be
    // rejected. The empty list was handled above, since all_of would be true for it.
    const bool allRejected = std::all_of(requests.cbegin(), requests.cend(),
                                         [&](const QString& request) { return rejected(room, request, run); });
    return allRejected ? StopRequest::Rejected : StopRequest::Waiting;
}

bool canQueue(const ChatRoom& room, const Execution& run, const QString& user, const std::optional<QString>& assistant)
{
    // User and agent must be distinct and both present, so they are the room's two members.
    if (room.encrypted || user == run.agent || room.members.size() != 2 || !room.members.contains(user)
        || !room.members.contains(run.agent))
        return false;
    return !run.group || (run.steer && assistant == run.agent);
}

bool QueueRelease::consume(const std::optional<Execution>& run, const QString& agent)
{
    if (!run || run->group || run->agent != agent || run->status != u"completed" || m_last == run->id())
        return false;
    // Remembering the id makes a second call with the same completed run return false.
    m_last = run->id();
    m_lastStart = run->startedAt;
    return true;
}

bool QueueRelease::consume(const Execution& candidate, const Execution& awaited, const ChatRoom& room,
                           const QString& user, const std::optional<QString>& assistant)
{
    if (candidate.status != u"completed" || candidate.agent != awaited.agent
        || !canQueue(room, candidate, user, assistant) || m_last == candidate.id())
        return false;
    // The awaited run needs no start time for the first release. Otherwise the candidate must not
    // start before the awaited run and must start after the last released one: with 100 and 200, a
    // start of 150 is refused and 250 accepted.
    if (!(candidate.id() == awaited.id() && !m_last)) {
        if (!candidate.startedAt || !awaited.startedAt || *candidate.startedAt < *awaited.startedAt
            || (m_lastStart && !(*m_lastStart < *candidate.startedAt)))
            return false;
    }
    m_last = candidate.id();
    // The candidate's start can be absent only when it is the awaited run itself, so the awaited
    // record's start belongs to the same run.
    m_lastStart = candidate.startedAt ? candidate.startedAt : awaited.startedAt;
    return true;
}

} // namespace NBCore
