/*
 * Reads tool-approval requests out of chat messages, works out their current state and builds the
 * replies that decide them. Approval::read turns a pending message into an Approval; status then
 * scans the message list for the agent's verdict and otherwise leaves the choice to userDecision,
 * which looks for the user's own answer. command gives the text form of a decision and
 * answerContent the structured form, which submittedAnswer recognises when it comes back. Fields
 * written by answerContent and those required by status and submittedAnswer must therefore change
 * together.
 */
#include "NBCore/Conversation/Approval.h"

#include "NBCore/Matrix/ChatMessage.h"

namespace NBCore {

namespace {

const QString approvalKey = QStringLiteral("dir.iruzud.approval");
const QString answerKey = QStringLiteral("dez.udizir.answer");
const QString structuredFormat = QStringLiteral("dez.udizir.answer");

bool isVersionOne(const JSONObject& request)
{
    const JSONValue* version = request.find(u"version");
    return version && *version == JSONValue(1);
}

// ASCII letters, digits, "_", "." and "-", plus ":" when allowed; never empty.
bool valid(const QString& text, bool colon)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        if (!plain && !(colon && u == ':'))
            return false;
    }
    return true;
}

bool knownRuntime(const QString& runtime)
{
    static const QStringList runtimes = {QStringLiteral("openclaw"), QStringLiteral("qwenpaw"),
                                         QStringLiteral("hermes"),   QStringLiteral("quarrow"),
                                         QStringLiteral("pellund"),  QStringLiteral("codex")};
    return runtimes.contains(runtime);
}

bool contextAccepted(const QString& runtime, const QString& contextID, bool structured)
{
    // A structured request needs a non-empty context and may use colons. Openclaw and qwenpaw take
    // any context, even an empty one, because their commands leave it out. The remaining runtimes
    // put it in the command, so it must be well formed, with colons for codex only.
    if (structured)
        return valid(contextID, true);
    if (runtime == u"openclaw" || runtime == u"qwenpaw")
        return true;
    return valid(contextID, runtime == u"codex");
}

bool absentOrString(const JSONObject& object, QStringView key, const QString& expected)
{
    // Absence is accepted, but a key that is present must hold exactly this text; null or a number
    // fails.
    const JSONValue* value = object.find(key);
    return !value || *value == JSONValue(expected);
}

} // namespace

std::optional<DecisionStatus> decisionStatusFromText(QStringView text)
{
    // Must hold the same words as decisionStatusText, so that a status survives the trip to text
    // and back.
    static const std::pair<QStringView, DecisionStatus> table[] = {
        {u"pending", DecisionStatus::Pending},     {u"submitted", DecisionStatus::Submitted},
        {u"approved", DecisionStatus::Approved},   {u"rejected", DecisionStatus::Rejected},
        {u"answered", DecisionStatus::Answered},   {u"expired", DecisionStatus::Expired},
        {u"cancelled", DecisionStatus::Cancelled},
    };
    for (const auto& [name, status] : table) {
        if (name == text)
            return status;
    }
    return std::nullopt;
}

QString decisionStatusText(DecisionStatus status)
{
    switch (status) {
    case DecisionStatus::Pending: return QStringLiteral("pending");
    case DecisionStatus::Submitted: return QStringLiteral("submitted");
    case DecisionStatus::Approved: return QStringLiteral("approved");
    case DecisionStatus::Rejected: return QStringLiteral("rejected");
    case DecisionStatus::Answered: return QStringLiteral("answered");
    case DecisionStatus::Expired: return QStringLiteral("expired");
    case DecisionStatus::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

std::optional<Approval> Approval::read(const ChatMessage& message, const QString& roomID)
{
    const JSONValue* value = message.content().find(approvalKey);
    const JSONObject* request = value ? value->objectPtr() : nullptr;
    if (!request || !isVersionOne(*request) || request->string(u"status") != u"pending")
        return std::nullopt;
    const QString runtime = request->string(u"runtime").value_or(QString());
    if (runtime.isEmpty())
        return std::nullopt;
    // A structured request may name a runtime not in the list, because neither its text command
    // nor its answer depends on the runtime.
    const bool structured = request->string(u"reply_format") == structuredFormat;
    if (!structured && !knownRuntime(runtime))
        return std::nullopt;
    const QString requestID = request->string(u"request_id").value_or(QString());
    const QString tool = request->string(u"tool_name").value_or(QString());
    // The request id becomes a word in a space-separated command, so the allowed characters
    // exclude blanks.
    if (!valid(requestID, true) || tool.isEmpty())
        return std::nullopt;
    const QString contextID = request->string(u"context_id").value_or(QString());
    if (!contextAccepted(runtime, contextID, structured))
        return std::nullopt;

    Approval approval;
    approval.sourceVersion = message.latestID();
    // The event id is left out, so a request posted again in another event by the same sender,
    // with the same runtime, context and request id, gets the same id.
    approval.id = QStringList{roomID, message.sender(), runtime, contextID, requestID}.join(u'/');
    approval.eventID = message.id();
    approval.roomID = roomID;
    approval.sender = message.sender();
    approval.tool = tool;
    approval.parameters = request->string(u"parameters").value_or(QString());
    approval.severity = request->string(u"severity");
    approval.riskDetails = request->string(u"risk_details");
    approval.runtime = runtime;
    approval.requestID = requestID;
    approval.contextID = contextID;
    approval.expiresAt = request->number(u"expires_at");
    approval.structuredReply = structured;
    return approval;
}

bool Approval::matches(const ChatMessage& message) const
{
    if (message.sender() != sender)
        return false;
    const JSONValue* value = message.content().find(approvalKey);
    const JSONObject* request = value ? value->objectPtr() : nullptr;
    // Status is not compared, which is what lets status() find the copy that reports a verdict. A
    // missing context equals an empty one, as in read.
    return request && isVersionOne(*request) && request->string(u"request_id") == requestID
        && request->string(u"runtime") == runtime && request->string(u"context_id").value_or(QString()) == contextID;
}

bool Approval::expired(double now) const
{
    // The deadline itself counts as expired: with expiresAt at 5000, a now of 4999 is in time and
    // 5000 is not. Without a deadline the request does not expire.
    return expiresAt && *expiresAt <= now;
}

DecisionStatus Approval::status(const QList<ChatMessage>& messages, const QString& user, bool submitted,
                                double now) const
{
    // Walks from the end of the list, so the last matching copy with a verdict wins. Copies with
    // another status are passed over: "approved" followed by "pending" still gives Approved.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (!matches(*it))
            continue;
        // matches has already found the key and an object under it, so neither pointer can be null
        // here.
        const QString reported = it->content().find(approvalKey)->objectPtr()->string(u"status").value_or(QString());
        // These four words are all in the table behind decisionStatusFromText, so the optional
        // holds a value. Adding a word here without a table entry would break that.
        if (reported == u"approved" || reported == u"rejected" || reported == u"expired" || reported == u"cancelled")
            return *decisionStatusFromText(reported);
    }
    // Reached only without a verdict from the agent, so a request approved before its deadline
    // stays Approved after it.
    return userDecision(expired(now), submitted, messages, user, requestID, eventID, sender, [this](const JSONObject& answer) {
        const std::optional<QString> word = answer.string(u"answer");
        if (word != u"approved" && word != u"rejected")
            return false;
        // Stricter than submittedAnswer, which accepts an answer without agent_id: a structured
        // request needs the kind, context and agent spelled out.
        return !structuredReply
            || (answer.string(u"kind") == u"tool_approval" && answer.string(u"context_id") == contextID
                && answer.string(u"agent_id") == sender);
    });
}

DecisionStatus userDecision(bool expired, bool submitted, const QList<ChatMessage>& messages, const QString& user,
                            const QString& request, const QString& event, const QString& agent,
                            const std::function<bool(const JSONObject&)>& counts)
{
    // Expiry is tested first, so a late request shows as Expired even if the user has already
    // answered it.
    if (expired)
        return DecisionStatus::Expired;
    if (submitted)
        return DecisionStatus::Submitted;
    for (const ChatMessage& message : messages) {
        const std::optional<JSONObject> answer = submittedAnswer(message, user, request, event, agent);
        if (answer && counts(*answer))
            return DecisionStatus::Submitted;
    }
    return DecisionStatus::Pending;
}

QString Approval::command(bool approve) const
{
    // Must come before the runtime tests, since a structured request can name one of those
    // runtimes too and would otherwise get its command.
    if (structuredReply)
        return (approve ? QStringLiteral("批准") : QStringLiteral("拒绝")) + QStringLiteral("请求 ") + requestID;
    if (runtime == u"openclaw")
        return QStringLiteral("/approve ") + requestID + (approve ? QStringLiteral(" allow-once") : QStringLiteral(" deny"));
    if (runtime == u"qwenpaw")
        return QStringLiteral("/approval ") + (approve ? QStringLiteral("approve ") : QStringLiteral("deny ")) + requestID;
    // Refusing request r1 in context c1 gives "/reject r1 c1"; codex uses "reject" where the other
    // commands use "deny".
    if (runtime == u"codex")
        return QStringLiteral("/") + (approve ? QStringLiteral("approve ") : QStringLiteral("reject ")) + requestID
            + u' ' + contextID;
    return QStringLiteral("/nembra-approval ") + (approve ? QStringLiteral("approve ") : QStringLiteral("deny "))
        + requestID + u' ' + contextID;
}

JSONObject Approval::answerContent(bool approve, const QString& actor) const
{
    JSONObject answer{
        {QStringLiteral("confirmation_id"), requestID},
        {QStringLiteral("answer"), approve ? QStringLiteral("approved") : QStringLiteral("rejected")},
        {QStringLiteral("actor"), actor},
        {QStringLiteral("tool_name"), tool},
    };
    // status() demands these three fields before it counts the answer to a structured request.
    if (structuredReply) {
        answer.insert(QStringLiteral("kind"), QStringLiteral("tool_approval"));
        answer.insert(QStringLiteral("context_id"), contextID);
        answer.insert(QStringLiteral("agent_id"), sender);
    }
    return answerMessageContent(std::move(answer), eventID);
}

JSONObject answerMessageContent(JSONObject answer, const QString& eventID)
{
    const JSONObject reply{{QStringLiteral("event_id"), eventID}};
    return JSONObject{
        {answerKey, std::move(answer)},
        {QStringLiteral("m.relates_to"), JSONObject{{QStringLiteral("m.in_reply_to"), reply}}},
    };
}

std::optional<JSONObject> submittedAnswer(const ChatMessage& message, const QString& user, const QString& request,
                                          const QString& event, const QString& agent)
{
    if (message.sender() != user)
        return std::nullopt;
    // A reply target takes precedence; the m.reference relation is consulted only when there is
    // none. If neither gives a target, the empty optional differs from the event and the message
    // is refused.
    std::optional<QString> target = message.replyID();
    if (!target) {
        if (const std::optional<JSONObject> relation = message.content().object(u"m.relates_to");
            relation && relation->string(u"rel_type") == u"m.reference")
            target = relation->string(u"event_id");
    }
    if (target != event)
        return std::nullopt;
    std::optional<JSONObject> answer = message.content().object(answerKey);
    // The confirmation id is required, while actor and agent_id may be missing but must not
    // contradict the expected values.
    if (!answer || answer->string(u"confirmation_id") != request || !absentOrString(*answer, u"actor", user)
        || !absentOrString(*answer, u"agent_id", agent))
        return std::nullopt;
    return answer;
}

} // namespace NBCore
