#pragma once

#include "Nembra/MessageMentions/TextRun.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace Nembra {

// A member that one mention token names.
struct ChatMention {
    QString id;
    QString name;
    QString token;

    bool operator==(const ChatMention&) const = default;
};

// The members of one room and the users one message addresses: finds mention tokens, resolves them to
// exactly one member, and lists the addressed users the text does not mention.
class MessageMentions {
public:
    // The scheme that marks a mention link.
    static constexpr QStringView scheme = u"nembra-mention";

    MessageMentions(QHash<QString, QString> members, QStringList addressed);

    // The pattern of a mention token, compiled once.
    static const QRegularExpression& pattern();
    // "nembra-mention://member?id=" and the id as a query value.
    static QString link(const QString& id);
    // The id a mention link carries, or nothing for another link.
    static std::optional<QString> memberID(const QString& url);

    std::optional<ChatMention> resolve(const QString& token) const;
    // The addressed ids the text does not mention, in order, each once.
    QStringList missing(const QString& text) const;
    // Every resolvable token outside links and code becomes a mention run showing the member's name.
    TextRuns render(TextRuns runs) const;
    // The member of a mention link, while the id is still a member or addressed.
    std::optional<ChatMention> member(const QString& url) const;

private:
    bool matchesToken(const QString& id, const QString& token, const QString& local) const;

    QHash<QString, QString> m_members;
    QStringList m_addressed;
};

} // namespace Nembra
