#include "Nembra/ChatMemberText/RichTextWriter.h"

#include "Nembra/MessageMentions/MessageMentions.h"

#include <QUrl>

namespace Nembra {

RichTextStyle RichTextStyle::forAppearance(bool dark)
{
    // The system blue at 0.09 behind the name.
    return dark ? RichTextStyle{QStringLiteral("#79b5ff"), QStringLiteral("rgba(10,132,255,9%)"), QStringLiteral("#a5aab4")}
                : RichTextStyle{QStringLiteral("#175ccd"), QStringLiteral("rgba(0,122,255,9%)"), QStringLiteral("#5e646d")};
}

namespace RichTextWriter {

namespace {

QString escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

} // namespace

QString inlineText(const TextRuns& runs, const RichTextStyle& style)
{
    QString html;
    for (const TextRun& run : runs) {
        QString piece = escaped(run.text);
        if (run.code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        // Qt's text engine draws the strike a third of the ascent above the baseline, where the middle
        // strokes of most CJK glyphs lie: the spacing opens gaps in which the line shows.
        if (run.strike)
            piece = QStringLiteral("<s><span style=\"letter-spacing:1px\">") + piece + QStringLiteral("</span></s>");
        if (run.emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (!run.mention.isEmpty()) {
            piece = QStringLiteral("<a href=\"%1\"><span style=\"color:%2;background-color:%3;text-decoration:none\">%4</span></a>")
                        .arg(MessageMentions::link(run.mention).toHtmlEscaped(), style.mention, style.mentionBackground, piece);
        } else if (!run.link.isEmpty() && QUrl(run.link.trimmed()).scheme() != MessageMentions::scheme) {
            // The target goes through unchanged: collaboration links keep their query inside the fragment.
            piece = QStringLiteral("<a href=\"%1\">%2</a>").arg(run.link.toHtmlEscaped(), piece);
        }
        html += piece;
    }
    return html;
}

QString document(const QString& content)
{
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + content + QStringLiteral("</span>");
}

} // namespace RichTextWriter

} // namespace Nembra
