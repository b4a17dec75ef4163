#pragma once

#include "NBCore/Conversation/Clock.h"
#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

#include <functional>

#include <optional>

namespace NBCore {

class ChatMessage;

// The core's state of a tool approval or a question card.
enum class DecisionStatus { Pending, Submitted, Approved, Rejected, Answered, Expired, Cancelled };

std::optional<DecisionStatus> decisionStatusFromText(QStringView text);
QString decisionStatusText(DecisionStatus status);

// A tool-approval request that an agent posted under "dir.iruzud.approval".
struct Approval {
    QString sourceVersion;
    QString id;
    QString eventID;
    QString roomID;
    QString sender;
    QString tool;
    QString parameters;
    std::optional<QString> severity;
    std::optional<QString> riskDetails;
    QString runtime;
    QString requestID;
    QString contextID;
    std::optional<double> expiresAt;
    bool structuredReply = false;

    // The well-formed pending request the message carries, or nothing.
    static std::optional<Approval> read(const ChatMessage& message, const QString& roomID);

    // Whether the message is a later copy of this request from the same agent, whatever its status.
    bool matches(const ChatMessage& message) const;
    bool expired(double now = currentTimeMs()) const;
    DecisionStatus status(const QList<ChatMessage>& messages, const QString& user, bool submitted = false,
                          double now = currentTimeMs()) const;

    // The text command that the agent's runtime understands.
    QString command(bool approve) const;
    // The "dez.udizir.answer" content with its reply relation; the caller adds the body.
    JSONObject answerContent(bool approve, const QString& actor) const;

    bool operator==(const Approval&) const = default;
};

// The "dez.udizir.answer" object of the message when it is the user's answer to the request.
std::optional<JSONObject> submittedAnswer(const ChatMessage& message, const QString& user, const QString& request,
                                          const QString& event, const QString& agent);

// The state of a request that no agent report decides: expired at the deadline, else submitted when the
// flag says so or the user's answer in `messages` is one that `counts`, else pending.
DecisionStatus userDecision(bool expired, bool submitted, const QList<ChatMessage>& messages, const QString& user,
                            const QString& request, const QString& event, const QString& agent,
                            const std::function<bool(const JSONObject&)>& counts);

// An answer content: the answer object beside the reply relation to the request's event.
JSONObject answerMessageContent(JSONObject answer, const QString& eventID);

} // namespace NBCore
