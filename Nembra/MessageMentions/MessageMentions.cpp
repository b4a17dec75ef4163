/*
 * Finds mention tokens in text with one shared pattern and resolves each to a single user id,
 * looking at the addressed ids first and at the room's members after them. The text scans,
 * missing() and render(), both pass what the pattern captures to resolve(), so they agree on whom
 * a token names. The link functions go the other way: memberID() reads an id out of a link, and
 * member() sends it through resolve() again.
 */
#include "Nembra/MessageMentions/MessageMentions.h"

#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace Nembra {

MessageMentions::MessageMentions(QHash<QString, QString> members, QStringList addressed)
    : m_members(std::move(members)), m_addressed(std::move(addressed))
{
}

const QRegularExpression& MessageMentions::pattern()
{
    // A word character is written out: PCRE2's \w under Unicode properties leaves out marks and
    // connector punctuation other than "_", and takes in every kind of number.
    static const QRegularExpression expression(
        QStringLiteral(R"((?<![\p{L}\p{N}._/])@[\p{L}\p{M}\p{Nd}\p{Pc}.=+/\-]*[\p{L}\p{M}\p{Nd}\p{Pc}=+/\-])"
                       R"((?::(?:\[[0-9A-Fa-f:]+\]|[a-zA-Z0-9.-]*[a-zA-Z0-9])(?::[0-9]+)?)?)"
                       R"((?![\p{L}\p{M}\p{Nd}\p{Pc}:=+/\-]|\.[\p{L}\p{M}\p{Nd}\p{Pc}]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

QString MessageMentions::link(const QString& id)
{
    // Percent-encoding leaves only ASCII, so Latin-1 loses nothing, and a "&" or "=" in the id
    // cannot split the query. "@ann:example.org" becomes "%40ann%3Aexample.org".
    return QStringLiteral("nembra-mention://member?id=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool MessageMentions::matchesToken(const QString& id, const QString& token, const QString& local) const
{
    // The colon must follow at once: "@ann" matches "@ann:example.org" but not
    // "@anna:example.org". The size check keeps the index in range.
    if (id.size() > token.size() && id.startsWith(token) && id[token.size()] == u':')
        return true;
    const auto name = m_members.constFind(id);
    return name != m_members.cend() && *name == local;
}

std::optional<ChatMention> MessageMentions::resolve(const QString& token) const
{
    QString id;
    // A token with a colon is taken as a full id and has to be known exactly; display names are
    // not tried.
    if (token.contains(u':')) {
        if (!m_members.contains(token) && !m_addressed.contains(token))
            return std::nullopt;
        id = token;
    } else {
        const QString local = token.mid(1);
        // A set, so an id listed twice among the addressed still counts as one candidate.
        QSet<QString> found;
        for (const QString& candidate : m_addressed)
            if (matchesToken(candidate, token, local))
                found.insert(candidate);
        // Members are searched only when no addressed id fits. If two members are called Ann and
        // one is addressed, "@Ann" means that one.
        if (found.isEmpty())
            for (auto member = m_members.cbegin(); member != m_members.cend(); ++member)
                if (matchesToken(member.key(), token, local))
                    found.insert(member.key());
        if (found.size() != 1)
            return std::nullopt;
        id = *found.cbegin();
    }
    // An addressed id that is not a member has no name here, so the part between "@" and the first
    // colon stands in: "ann" for "@ann:example.org".
    QString name = m_members.value(id);
    if (name.isEmpty() || name == id)
        name = id.mid(1).section(u':', 0, 0);
    return ChatMention{id, name, token};
}

QStringList MessageMentions::missing(const QString& text) const
{
    if (m_addressed.isEmpty())
        return {};
    QSet<QString> present;
    if (text.contains(u'@')) {
        auto matches = pattern().globalMatch(text);
        while (matches.hasNext())
            if (const auto mention = resolve(matches.next().captured()))
                present.insert(mention->id);
    }
    QStringList result;
    for (const QString& id : m_addressed)
        if (!present.contains(id) && !result.contains(id))
            result.append(id);
    return result;
}

TextRuns MessageMentions::render(TextRuns runs) const
{
    if (m_members.isEmpty() && m_addressed.isEmpty())
        return runs;
    // The runs are joined before the scan, so a token whose letters are split over several formats
    // is still found.
    QString plain;
    QList<qsizetype> starts;
    for (const TextRun& run : runs) {
        starts.append(plain.size());
        plain += run.text;
    }
    if (!plain.contains(u'@'))
        return runs;

    // The run holding the character at `offset`.
    const auto runAt = [&](qsizetype offset) {
        // With runs "Hi " and "@ann" the starts are 0 and 3, so offset 4 gives run 1. An empty run
        // shares its start with the next one, and the later run is chosen.
        return qsizetype(std::upper_bound(starts.cbegin(), starts.cend(), offset) - starts.cbegin()) - 1;
    };
    TextRuns result;
    // Copies the characters [from, to) of the original runs, each piece with its run's format.
    const auto copy = [&](qsizetype from, qsizetype to) {
        for (qsizetype index = from < to ? runAt(from) : runs.size(); index < runs.size(); ++index) {
            const qsizetype start = std::max(from, starts[index]);
            const qsizetype end = std::min(to, starts[index] + runs[index].text.size());
            if (start >= to)
                break;
            if (end <= start)
                continue;
            TextRun piece = runs[index];
            piece.text = plain.mid(start, end - start);
            result.append(std::move(piece));
        }
    };

    qsizetype done = 0;
    auto matches = pattern().globalMatch(plain);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        const qsizetype first = runAt(start);
        // The end is exclusive and may already belong to the next run, hence the last character's
        // offset.
        const qsizetype last = runAt(end - 1);
        if (first < 0)
            continue;
        bool eligible = true;
        for (qsizetype index = first; index <= last && eligible; ++index)
            eligible = runs[index].link.isEmpty() && runs[index].mention.isEmpty() && !runs[index].code;
        // Skipping leaves `done` where it was, so the untouched token goes out with the next copy.
        if (!eligible)
            continue;
        const auto mention = resolve(match.captured());
        if (!mention)
            continue;
        copy(done, start);
        // A token spanning several runs takes the format of its first one.
        TextRun replacement = runs[first];
        QString name = mention->name;
        // A display name may itself begin with "@"; stripping it avoids showing "@@".
        while (name.startsWith(u'@'))
            name.remove(0, 1);
        replacement.text = QStringLiteral("@") + name;
        replacement.mention = mention->id;
        result.append(std::move(replacement));
        done = end;
    }
    copy(done, plain.size());
    return result;
}

std::optional<QString> MessageMentions::memberID(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.scheme() != scheme)
        return std::nullopt;
    // The query is split while still encoded and each value decoded afterwards, so separators
    // inside an id stay part of it.
    const auto items = QUrlQuery(parsed.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
    if (items.isEmpty() || items.first().second.isEmpty())
        return std::nullopt;
    return items.first().second;
}

std::optional<ChatMention> MessageMentions::member(const QString& url) const
{
    const auto id = memberID(url);
    return id ? resolve(*id) : std::nullopt;
}

} // namespace Nembra
