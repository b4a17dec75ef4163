/*
 * Recognises DOI links and turns a reply about a paper into the texts of a card. doiName() takes
 * the name from the link, fromReply() decodes the body and insists on a first title that is not
 * empty, and the remaining methods build display text from fields that may each be absent.
 */
#include "Nembra/ChatWebPreview/Paper.h"

#include "NBCore/JSON/Decoding.h"

#include <QRegularExpression>

namespace Nembra {

namespace {

const QStringList resolverHosts{QStringLiteral("doi.org"), QStringLiteral("dx.doi.org")};

} // namespace

std::optional<QString> doiName(const QUrl& link)
{
    if (!resolverHosts.contains(link.host().toLower()))
        return std::nullopt;
    // Needs "10.", four to nine digits, a slash and at least one more character: "/10.1000/x"
    // passes, "/10.1000/" does not.
    static const QRegularExpression shape(QStringLiteral("^/10\\.[0-9]{4,9}/.+"));
    // Kept encoded because the name becomes part of another URL: in "10.1000/a%3Fb" a decoded "?"
    // would start a query there. The link's own query and fragment are left out.
    const QString path = link.path(QUrl::FullyEncoded);
    if (!shape.match(path).hasMatch())
        return std::nullopt;
    return path.mid(1);
}

Paper::Author Paper::Author::fromJSON(const NBCore::JSONObject& object)
{
    using NBCore::Decoding::optional;
    return {optional<QString>(object, u"given"), optional<QString>(object, u"family"), optional<QString>(object, u"name")};
}

Paper Paper::fromJSON(const NBCore::JSONObject& object)
{
    using NBCore::Decoding::optional;
    return {NBCore::Decoding::required<QList<QString>>(object, u"title"), optional<QList<Author>>(object, u"author"),
            optional<QString>(object, u"abstract"), optional<QList<QString>>(object, u"container-title"),
            optional<QHash<QString, QList<QList<qint64>>>>(object, u"published")};
}

Paper Paper::fromReply(QByteArrayView body)
{
    const auto reply = NBCore::Decoding::parse<NBCore::JSONObject>(body);
    Paper paper = NBCore::Decoding::required<Paper>(reply, u"message");
    if (paper.title.isEmpty() || paper.title.constFirst().isEmpty())
        throw NBCore::DecodeError(QStringLiteral("论文没有标题"));
    return paper;
}

QString Paper::publication() const
{
    QStringList parts;
    if (journal && !journal->isEmpty())
        parts.append(journal->constFirst());
    // Each level is checked before its first element is taken, as either list may be empty. Dates
    // of [[2020, 5]] give "2020", joined to the journal by a dot, or alone when there is no
    // journal.
    if (published) {
        const auto dates = published->constFind(QStringLiteral("date-parts"));
        if (dates != published->cend() && !dates->isEmpty() && !dates->constFirst().isEmpty())
            parts.append(QString::number(dates->constFirst().constFirst()));
    }
    return parts.join(QStringLiteral(" · "));
}

QString Paper::authors() const
{
    QStringList names;
    for (const Author& one : author.value_or(QList<Author>())) {
        // A single full name wins over the given and family parts.
        if (one.name) {
            names.append(*one.name);
            continue;
        }
        QStringList parts;
        for (const std::optional<QString>& part : {one.given, one.family})
            if (part)
                parts.append(*part);
        names.append(parts.join(u' '));
    }
    return names.join(QStringLiteral(", "));
}

std::optional<QString> Paper::summary() const
{
    if (!abstract)
        return std::nullopt;
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blank(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = *abstract;
    // A space, not nothing, replaces each tag, so "<p>One</p><p>Two</p>" reads "One Two"; the
    // split below removes the surplus blanks, no-break spaces included.
    text.replace(tag, QStringLiteral(" "));
    return text.split(blank, Qt::SkipEmptyParts).join(u' ');
}

} // namespace Nembra
