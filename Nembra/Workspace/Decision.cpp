/*
 * Matches chat messages against one request, which is either an approval or a question. ownReply
 * recognises the user's answer, receipt reads the outcome from a message of the requester, and
 * recipient finds whom a question was put to. The methods branch on question() or approval() and
 * take the other kind as given when the first is null, so a further kind of request would need a
 * branch in each. Content that does not fit gives false or no value instead of an error.
 */
#include "Nembra/Workspace/Decision.h"

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/Content/FeedContent.h"

namespace Nembra {

using NBCore::JSONObject;
using FeedContent::rows;
using FeedContent::text;

namespace {

const JSONObject* objectUnder(const JSONObject& content, NBCore::JSONKey key)
{
    return content.objectPtr(key);
}

// The event an answer refers to: its reply, else an "m.reference" relation.
std::optional<QString> answerTarget(const JSONObject& content)
{
    // A reply takes precedence when the content also carries a reference.
    if (std::optional<QString> reply = FeedContent::reply(content))
        return reply;
    const JSONObject* relation = objectUnder(content, u"m.relates_to");
    if (relation && text(*relation, u"rel_type") == u"m.reference")
        return text(*relation, u"event_id");
    return std::nullopt;
}

} // namespace

const QString& Decision::roomID() const
{
    // The explicit reference return type avoids a copy; the result points into the held request
    // and is valid only as long as that is. Both kinds of request must have a field of this name.
    return std::visit([](const auto& request) -> const QString& { return request.roomID; }, m_request);
}

const QString& Decision::requestID() const
{
    return std::visit([](const auto& request) -> const QString& { return request.requestID; }, m_request);
}

const QString& Decision::sender() const
{
    return std::visit([](const auto& request) -> const QString& { return request.sender; }, m_request);
}

QString Decision::key() const
{
    // The prefix keeps an approval and a question with the same id apart. decisionRoom takes the
    // room back out of this key, so the format must change in both places.
    if (const NBCore::Approval* request = approval())
        return QStringLiteral("approval/") + request->id;
    return QStringLiteral("question/") + question()->id();
}

std::optional<double> Decision::deadline() const
{
    return std::visit([](const auto& request) { return request.expiresAt; }, m_request);
}

bool Decision::ownReply(const NBCore::ChatMessage& message, const QString& user) const
{
    if (message.sender() != user)
        return false;
    const JSONObject* answer = objectUnder(message.content(), u"dez.udizir.answer");
    if (!answer)
        return false;
    const std::optional<QString> target = answerTarget(message.content());
    if (const NBCore::QuestionRequest* request = question()) {
        // A question's answer must name the asking event, the request and the agent that asked;
        // one mismatch is enough to reject it.
        return target == request->eventID && text(*answer, u"kind") == u"ask_user"
            && text(*answer, u"confirmation_id") == request->requestID && text(*answer, u"agent_id") == request->sender;
    }
    const NBCore::Approval& request = *approval();
    if (target != request.eventID || text(*answer, u"confirmation_id") != request.requestID)
        return false;
    const QString choice = text(*answer, u"answer");
    if (choice != u"approved" && choice != u"rejected")
        return false;
    // In an approval's answer the agent may be left out, but if it is given it must be the one
    // that asked.
    if (answer->contains(u"agent_id") && text(*answer, u"agent_id") != request.sender)
        return false;
    // A structured reply must also carry the kind, agent and context. An answer with just the
    // confirmation id and "approved" passes for a plain request and fails for a structured one.
    if (request.structuredReply) {
        return text(*answer, u"kind") == u"tool_approval" && text(*answer, u"agent_id") == request.sender
            && text(*answer, u"context_id") == request.contextID;
    }
    return true;
}

std::optional<QString> Decision::recipient(const NBCore::ChatMessage& source) const
{
    // Only questions can name a recipient; for an approval run stays null and the result is none.
    const NBCore::QuestionRequest* request = question();
    const JSONObject* run = request ? objectUnder(source.content(), u"dir.iruzud.run") : nullptr;
    if (!run)
        return std::nullopt;
    for (const JSONObject& block : rows(*run, u"blocks")) {
        if (text(block, u"type") != u"confirmation" || text(block, u"confirmation_id") != request->requestID)
            continue;
        const QString* member = block.stringPtr(u"requested_of");
        // The first block with the request's id decides: if it names nobody, later blocks are not
        // searched.
        if (member && !member->isEmpty())
            return *member;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DecisionStatus> Decision::receipt(const NBCore::ChatMessage& message) const
{
    // Only the sender of the request can report its outcome, so a message from another member
    // never settles it.
    if (message.sender() != sender())
        return std::nullopt;
    if (const NBCore::QuestionRequest* request = question()) {
        const JSONObject* run = objectUnder(message.content(), u"dir.iruzud.run");
        // The version is compared as the string "1" here, while an approval's report below must
        // carry the number 1.
        if (!run || text(*run, u"version") != u"1")
            return std::nullopt;
        for (const JSONObject& block : rows(*run, u"blocks")) {
            // A matching block with another status, say "pending", does not end the search; a
            // later block with the same id can still give the outcome.
            if (text(block, u"type") != u"confirmation" || text(block, u"confirmation_id") != request->requestID)
                continue;
            const QString status = text(block, u"status");
            if (status == u"answered")
                return DecisionStatus::Answered;
            if (status == u"expired")
                return DecisionStatus::Expired;
            if (status == u"cancelled")
                return DecisionStatus::Cancelled;
        }
        return std::nullopt;
    }
    const NBCore::Approval& request = *approval();
    const JSONObject* report = objectUnder(message.content(), u"dir.iruzud.approval");
    const NBCore::JSONValue* version = report ? report->find(u"version") : nullptr;
    // Request id, runtime and context must all agree, so a report on another run's approval is not
    // taken for this one.
    if (!version || *version != NBCore::JSONValue(1) || text(*report, u"request_id") != request.requestID
        || text(*report, u"runtime") != request.runtime || text(*report, u"context_id") != request.contextID)
        return std::nullopt;
    const QString status = text(*report, u"status");
    if (status == u"approved")
        return DecisionStatus::Approved;
    if (status == u"rejected")
        return DecisionStatus::Rejected;
    if (status == u"expired")
        return DecisionStatus::Expired;
    if (status == u"cancelled")
        return DecisionStatus::Cancelled;
    return std::nullopt;
}

QString decisionRoom(const QString& key)
{
    // The second part between slashes is the room: "question/!r:host/q1" gives "!r:host". This
    // relies on the request's id beginning with the room id.
    return key.section(u'/', 1, 1);
}

QHash<QString, QString> answerSummary(const NBCore::QuestionRequest& question, const JSONObject& answer)
{
    QHash<QString, QString> summary;
    for (const JSONObject& response : rows(answer, u"responses")) {
        const QString id = text(response, u"id");
        const auto asked = std::find_if(question.questions.cbegin(), question.questions.cend(),
                                        [&](const NBCore::HumanQuestion& entry) { return entry.id == id; });
        // Responses to questions that were not asked are ignored.
        if (asked == question.questions.cend())
            continue;
        const QStringList chosen = response.strings(u"selected");
        QStringList pieces;
        // Walking the question's options rather than the answer's list gives labels in the order
        // of the question and drops unknown ids: options a, b, c with c and a selected give the
        // labels of a, then c.
        for (const NBCore::HumanQuestion::Option& option : asked->options) {
            if (chosen.contains(option.id))
                pieces.append(option.label);
        }
        if (const QString custom = text(response, u"custom").trimmed(); !custom.isEmpty())
            pieces.append(custom);
        // The custom text comes last, as in "Red；my own". A question without a choice or text gets
        // no entry, and a later response with the same id replaces an earlier one.
        if (!pieces.isEmpty())
            summary.insert(asked->id, pieces.join(u'\uFF1B'));
    }
    return summary;
}

} // namespace Nembra
