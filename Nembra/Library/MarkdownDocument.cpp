/*
 * Presents a Markdown text as a flat list with one row per line. The constructor splits the text
 * and sorts the lines into spacers, headings, bullets and plain text. Inline markup stays in a
 * row's text until a view asks for the rich form, which is built at that moment.
 */
#include "Nembra/Library/MarkdownDocument.h"

#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/ChatMemberText/MarkdownHeading.h"

#include <algorithm>

namespace Nembra {

int MarkdownDocument::Row::pointSize() const
{
    // Levels 1, 2 and 3 give 20, 18 and 16; from level 4 on the floor of 15 holds, which keeps a
    // heading larger than the body's 14.
    return level > 0 ? std::max(15, 22 - 2 * level) : 14;
}

QString MarkdownDocument::Row::rich() const
{
    // Read per call, so a view that asks again after a switch between light and dark gets the
    // matching style.
    const RichTextStyle style = RichTextStyle::forAppearance(ChatMemberText::darkAppearance());
    return RichTextWriter::document(ChatMemberText::inlineText(text, MessageMentions({}, {}), style));
}

MarkdownDocument::MarkdownDocument(const QString& text, QObject* parent)
    : QAbstractListModel(parent), m_rows(rowsOf(text))
{
}

QList<MarkdownDocument::Row> MarkdownDocument::rowsOf(const QString& text)
{
    QList<Row> rows;
    // split() keeps empty parts, so an empty text gives one spacer row, not an empty list.
    for (const QString& line : text.split(u'\n')) {
        if (line.isEmpty())
            rows.append(Row{.text = QString(), .level = 0, .spacer = true});
        else if (const std::optional<MarkdownHeading> heading = MarkdownHeading::parse(line))
            rows.append(Row{.text = heading->text, .level = heading->level, .spacer = false});
        else if (line.startsWith(QLatin1String("- ")))
            rows.append(Row{.text = QStringLiteral("• ") + line.mid(2)});
        else
            rows.append(Row{.text = line});
    }
    return rows;
}

int MarkdownDocument::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MarkdownDocument::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case TextRole:
        return row.text;
    case LevelRole:
        return row.level;
    case SpacerRole:
        return row.spacer;
    case PointSizeRole:
        return row.pointSize();
    case RichRole:
        return row.rich();
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownDocument::roleNames() const
{
    return {{TextRole, "text"}, {LevelRole, "level"}, {SpacerRole, "spacer"}, {PointSizeRole, "pointSize"}, {RichRole, "rich"}};
}

} // namespace Nembra
