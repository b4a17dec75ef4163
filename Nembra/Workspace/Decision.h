#pragma once

#include "NBCore/Conversation/Approval.h"
#include "NBCore/Conversation/QuestionRequest.h"
#include "NBCore/JSON/JSONValue.h"
#include "Nembra/Workspace/DecisionStatus.h"

#include <QHash>
#include <QString>

#include <optional>
#include <variant>

namespace NBCore {
class ChatMessage;
}

namespace Nembra {

// One approval request or question card that waits on the user, with the rules that read the room's
// later messages: the user's own answer, the member a question is addressed to, the agent's receipt.
class Decision {
public:
    explicit Decision(NBCore::Approval approval) : m_request(std::move(approval)) {}
    explicit Decision(NBCore::QuestionRequest question) : m_request(std::move(question)) {}

    const NBCore::Approval* approval() const { return std::get_if<NBCore::Approval>(&m_request); }
    const NBCore::QuestionRequest* question() const { return std::get_if<NBCore::QuestionRequest>(&m_request); }

    const QString& roomID() const;
    const QString& requestID() const;
    const QString& sender() const;
    // "approval/" or "question/" and the request's id, which begins with the room id and "/".
    QString key() const;
    // Milliseconds since 1970; none without expiry.
    std::optional<double> deadline() const;

    bool ownReply(const NBCore::ChatMessage& message, const QString& user) const;
    // The member a question is addressed to; never one for an approval.
    std::optional<QString> recipient(const NBCore::ChatMessage& source) const;
    // The final state the message reports when it is the requesting agent's receipt for this decision.
    std::optional<DecisionStatus> receipt(const NBCore::ChatMessage& message) const;

    bool operator==(const Decision&) const = default;

private:
    std::variant<NBCore::Approval, NBCore::QuestionRequest> m_request;
};

// The room that a decision key names: its text between the kind and the request's own parts.
QString decisionRoom(const QString& key);

// What a sent question answer says per question id: the chosen labels in the options' order, then the
// typed text, joined by "；".
QHash<QString, QString> answerSummary(const NBCore::QuestionRequest& question, const NBCore::JSONObject& answer);

} // namespace Nembra
