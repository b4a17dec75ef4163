/*
 * Turns a message's text into rich text, either as one block or row by row, and keeps the results.
 * cached() builds a key from the message, hashes of the text, addressed ids and members, and the
 * appearance, and on a miss calls renderText(), which asks byLine() how to lay the text out and
 * reuses rows from a second cache. render() goes the same way without either cache. Both caches
 * are shared by the whole process, so forgetCached() has to run when a session ends.
 */
#include "Nembra/ChatMemberText/ChatMemberText.h"

#include "Nembra/ChatMemberText/InlineMarkdown.h"
#include "Nembra/ChatMemberText/MarkdownHeading.h"

#include <QCache>
#include <QVariantMap>

#include <atomic>

namespace Nembra {

namespace {

std::atomic<bool> darkShown = false;
int renderCount = 0;

// Text and members are held as hashes, not in full; text also covers the addressed ids, so a
// change in mentions alone misses the cache.
struct CacheKey {
    QString message;
    size_t text;
    size_t members;
    bool dark;
    QString hidden;

    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.message, key.text, key.members, key.dark, key.hidden);
}

QCache<CacheKey, ChatMemberText>& cache()
{
    static QCache<CacheKey, ChatMemberText> texts(20000);
    return texts;
}

// The Unicode space category takes in no-break and ideographic spaces but not line breaks.
bool spaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

int headingSize(int level)
{
    // Level 1 gives 17 and level 3 gives 15; from level 4 on it stays at 14.
    return std::max(14, 18 - level);
}

// One row of a text laid out line by line, and its part of the whole body.
struct RenderedLine {
    ChatMemberText::Line row;
    QString inBody;
};

RenderedLine renderLine(const QString& line, const MessageMentions& mentions, const RichTextStyle& style)
{
    RenderedLine rendered;
    ChatMemberText::Line& row = rendered.row;
    if (const auto heading = MarkdownHeading::parse(line)) {
        row = {ChatMemberText::Line::Kind::Heading, {}, ChatMemberText::inlineText(heading->text, mentions, style),
               headingSize(heading->level)};
        rendered.inBody = QStringLiteral("<span style=\"font-size:%1px;font-weight:600\">%2</span>").arg(row.size).arg(row.text);
    } else if (const auto item = ChatMemberText::listParts(line)) {
        row = {ChatMemberText::Line::Kind::Item, item->first, ChatMemberText::inlineText(item->second, mentions, style)};
        rendered.inBody = QStringLiteral("<span style=\"color:%1\">%2</span> %3")
                              .arg(style.secondary, item->first.toHtmlEscaped(), row.text);
    } else {
        row.text = line.isEmpty() ? QStringLiteral(" ") : ChatMemberText::inlineText(line, mentions, style);
        rendered.inBody = row.text;
    }
    // Wrapped only now: inBody needs the bare fragment, since the rows are joined first and
    // wrapped once as a whole body.
    row.text = RichTextWriter::document(row.text);
    return rendered;
}

// A line's rendering depends only on the line, the members, the addressed users and the appearance (the
// line's context), so a text that grows or is edited renders only the lines that are new.
struct LineKey {
    QString source;
    size_t context;

    bool operator==(const LineKey&) const = default;
};

size_t qHash(const LineKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.source, key.context);
}

QCache<LineKey, RenderedLine>& renderedLines()
{
    static QCache<LineKey, RenderedLine> lines(4000);
    return lines;
}

// `ChatMemberText::render`, taking the lines rendered before in the same context when there is one.
ChatMemberText renderText(const QString& text, const QStringList& addressed, const QHash<QString, QString>& members,
                          const RichTextStyle& style, std::optional<size_t> lineContext)
{
    ++renderCount;
    const MessageMentions mentions(members, addressed);
    ChatMemberText result;
    // Worked out before the check for an empty text, so a message without text still shows whom it
    // addresses.
    if (const QStringList missing = mentions.missing(text); !missing.isEmpty())
        result.addressees = RichTextWriter::document(
            RichTextWriter::inlineText(mentions.render({TextRun{.text = missing.join(u'、')}}), style));
    if (text.isEmpty())
        return result;
    if (!ChatMemberText::byLine(text)) {
        result.body = RichTextWriter::document(ChatMemberText::inlineText(text, mentions, style));
        return result;
    }
    QStringList rows;
    for (const QString& line : text.split(u'\n')) {
        RenderedLine rendered;
        if (!lineContext) {
            rendered = renderLine(line, mentions, style);
        } else if (const RenderedLine* earlier = renderedLines().object(LineKey{line, *lineContext})) {
            // Copied, because the cache owns the entry and a later insert may evict it, and
            // because inBody is moved out below.
            rendered = *earlier;
        } else {
            rendered = renderLine(line, mentions, style);
            renderedLines().insert(LineKey{line, *lineContext}, new RenderedLine(rendered));
        }
        rows.append(std::move(rendered.inBody));
        result.lines.append(std::move(rendered.row));
    }
    result.body = RichTextWriter::document(rows.join(QStringLiteral("<br>")));
    return result;
}

} // namespace

QStringList ChatMemberText::addressed(const NBCore::JSONObject& content, const std::optional<QString>& hiddenRecipient)
{
    const NBCore::JSONObject* mentions = content.objectPtr(u"m.mentions");
    if (!mentions)
        return {};
    QStringList ids = mentions->strings(u"user_ids");
    if (hiddenRecipient)
        ids.removeAll(*hiddenRecipient);
    return ids;
}

std::optional<std::pair<QString, QString>> ChatMemberText::listParts(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && spaceOrTab(line[start]))
        ++start;
    while (end > start && spaceOrTab(line[end - 1]))
        --end;
    const QString trimmed = line.mid(start, end - start);
    // Looked for after trimming, so a bare "- " has no space left and is no item; "-  a" keeps the
    // second space in its content.
    const qsizetype space = trimmed.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const QString marker = trimmed.left(space);
    const QString content = trimmed.mid(space + 1);
    if (marker == u"-" || marker == u"*" || marker == u"+")
        return std::pair{QStringLiteral("•"), content};
    if (marker.size() < 2 || (!marker.endsWith(u'.') && !marker.endsWith(u')')))
        return std::nullopt;
    // The last character was checked above, so just those before it must be numbers: "12. milk"
    // gives "12." and "milk", "a. milk" gives nothing.
    for (qsizetype i = 0; i + 1 < marker.size(); ++i)
        if (!marker[i].isNumber())
            return std::nullopt;
    return std::pair{marker, content};
}

bool ChatMemberText::byLine(const QString& text)
{
    // Fence marks anywhere, even within a line, keep the whole text in one block.
    if (text.contains(QStringLiteral("```")) || text.contains(QStringLiteral("~~~")))
        return false;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        const QString whole = line.toString();
        if (MarkdownHeading::parse(whole) || listParts(whole))
            return true;
    }
    return false;
}

QString ChatMemberText::inlineText(const QString& text, const MessageMentions& mentions, const RichTextStyle& style)
{
    // When the parser gives nullopt, for a text too long or nested too deeply, one plain run is
    // used.
    TextRuns runs = InlineMarkdown::parse(text).value_or(TextRuns{TextRun{.text = text}});
    return RichTextWriter::inlineText(mentions.render(std::move(runs)), style);
}

ChatMemberText ChatMemberText::render(const QString& text, const QStringList& addressed,
                                      const QHash<QString, QString>& members, const RichTextStyle& style)
{
    // The line cache is left out, since its context knows the appearance but not the style passed
    // here.
    return renderText(text, addressed, members, style, std::nullopt);
}

QVariantList ChatMemberText::lineRows() const
{
    QVariantList rows;
    rows.reserve(lines.size());
    for (const Line& line : lines) {
        const QString kind = line.kind == Line::Kind::Heading ? QStringLiteral("heading")
                             : line.kind == Line::Kind::Item  ? QStringLiteral("item")
                                                              : QStringLiteral("paragraph");
        rows.append(QVariantMap{{QStringLiteral("kind"), kind},
                                {QStringLiteral("marker"), line.marker},
                                {QStringLiteral("text"), line.text},
                                {QStringLiteral("size"), line.size}});
    }
    return rows;
}

size_t ChatMemberText::membersKey(const QHash<QString, QString>& members)
{
    // Independent of the hash's iteration order, which depends on its history.
    size_t key = size_t(members.size());
    // Addition gives the same sum in any order, and unsigned overflow just wraps. An empty map
    // gives 0, which cached() takes as not given and works out again, to 0.
    for (auto member = members.cbegin(); member != members.cend(); ++member)
        key += qHashMulti(0, member.key(), member.value());
    return key;
}

ChatMemberText ChatMemberText::cached(const QString& messageID, const QString& text, const NBCore::JSONObject& content,
                                      const std::optional<QString>& hiddenRecipient,
                                      const QHash<QString, QString>& members, size_t membersHash)
{
    // Read once, so that the key, the style and the line context agree even if the appearance
    // changes meanwhile.
    const bool dark = darkShown.load();
    const QStringList ids = addressed(content, hiddenRecipient);
    CacheKey key{messageID, qHashMulti(0, text, ids), membersHash ? membersHash : membersKey(members), dark,
                 hiddenRecipient.value_or(QString())};
    if (const ChatMemberText* found = cache().object(key))
        return *found;
    // The hidden recipient needs no place in the line context, as it affects the rendering through
    // ids alone.
    ChatMemberText result = renderText(text, ids, members, RichTextStyle::forAppearance(dark),
                                       qHashMulti(0, key.members, ids, dark));
    // The key is moved from here, after its members hash went into the line context; the cache
    // owns a copy of its own.
    cache().insert(std::move(key), new ChatMemberText(result));
    return result;
}

int ChatMemberText::renders()
{
    return renderCount;
}

void ChatMemberText::forgetCached()
{
    // Both go, since the line cache holds message source and rich text too.
    cache().clear();
    renderedLines().clear();
}

void ChatMemberText::setDarkAppearance(bool dark)
{
    // Nothing is cleared: both caches have the appearance in their keys, so texts of either
    // appearance stay usable.
    darkShown.store(dark);
}

bool ChatMemberText::darkAppearance()
{
    return darkShown.load();
}

} // namespace Nembra
