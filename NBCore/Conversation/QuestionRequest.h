#pragma once

#include "NBCore/Conversation/Approval.h"
#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

class ChatMessage;

struct HumanQuestion {
    struct Option {
        QString id;
        QString label;
        std::optional<QString> detail;
        bool recommended = false;

        bool operator==(const Option&) const = default;
    };

    QString id;
    QString text;
    QList<Option> options; // empty for a free-text question
    bool multiSelect = false;

    bool operator==(const HumanQuestion&) const = default;
};

// A question card that an agent opened with a "confirmation" run block.
struct QuestionRequest {
    QString sourceVersion;
    qsizetype blockIndex = 0;
    double responseDeadline = 0;
    QHash<QString, QSet<QString>> initialChoices;
    QString requestID;
    QString roomID;
    QString eventID;
    QString sender;
    QList<HumanQuestion> questions; // never empty
    std::optional<QString> requestedOf;
    std::optional<double> expiresAt;

    struct Response {
        QString body;
        JSONObject content;
    };

    // The cards that the message's confirmation blocks open, in block order.
    static QList<QuestionRequest> parse(const ChatMessage& message, const QString& roomID);

    QString id() const;
    bool expired(double now = currentTimeMs()) const;
    bool canAnswer(const QString& user, bool admin) const;
    // Whether the asking agent reported the card as answered, cancelled or expired.
    bool resolved(const QList<ChatMessage>& messages) const;
    DecisionStatus status(const QList<ChatMessage>& messages, const QString& user, bool submitted = false,
                          double now = currentTimeMs()) const;
    // The answer message, or nothing when an answer is missing or invalid or the card has expired.
    std::optional<Response> response(const QHash<QString, QSet<QString>>& selected,
                                     const QHash<QString, QString>& custom, const QString& actor,
                                     double now = currentTimeMs()) const;

    bool operator==(const QuestionRequest&) const = default;

private:
    std::optional<DecisionStatus> receipt(const QList<ChatMessage>& messages) const;
};

} // namespace NBCore
