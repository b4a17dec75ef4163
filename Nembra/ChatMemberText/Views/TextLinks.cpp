/*
 * Keeps a list of the anchors in a text document for accessibility. A new document, a change of
 * its contents and a switch of accessibility all lead to read(), which rebuilds the whole list
 * through of() and signals only when the result differs. While accessibility is off the list is
 * empty.
 */
#include "Nembra/ChatMemberText/Views/TextLinks.h"

#include "Nembra/MessageMentions/MessageMentions.h"

#include <QTextBlock>
#include <QTextDocument>

namespace Nembra {

TextLinks::TextLinks(QObject* parent) : QObject(parent)
{
    QAccessible::installActivationObserver(this);
}

TextLinks::~TextLinks()
{
    QAccessible::removeActivationObserver(this);
}

void TextLinks::setDocument(QQuickTextDocument* document)
{
    if (m_document == document)
        return;
    // The old document may live on, and its edits must no longer trigger a read here.
    disconnect(m_changes);
    m_document = document;
    if (document && document->textDocument())
        m_changes = connect(document->textDocument(), &QTextDocument::contentsChanged, this, &TextLinks::read);
    emit documentChanged();
    read();
}

void TextLinks::accessibilityActiveChanged(bool)
{
    // read() asks QAccessible for the state itself, and also empties the list when accessibility
    // goes off.
    read();
}

QVariantList TextLinks::of(const QTextDocument& document)
{
    QVariantList links;
    QString href;
    QString text;
    int start = 0;
    int end = 0;
    // Ends the link being gathered, if there is one; an empty href means none is open.
    const auto close = [&] {
        if (href.isEmpty())
            return;
        links.append(QVariantMap{{QStringLiteral("text"), text.simplified()},
                                 {QStringLiteral("target"), MessageMentions::memberID(href).value_or(href)},
                                 {QStringLiteral("href"), href},
                                 {QStringLiteral("start"), start},
                                 {QStringLiteral("end"), end}});
        href.clear();
        text.clear();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString target = format.isAnchor() ? format.anchorHref() : QString();
            // Formatting splits one anchor into several fragments: pieces at 3 to 5 and 5 to 7
            // with one target become a link from 3 to 7. A gap in position separates two links to
            // the same target, and so does a block boundary, which takes up one position itself.
            if (target != href || fragment.position() != end)
                close();
            if (target.isEmpty())
                continue;
            if (href.isEmpty()) {
                href = target;
                start = fragment.position();
            }
            // A line break inside a link reads as a space.
            text += fragment.text().replace(QChar::LineSeparator, u' ');
            end = fragment.position() + fragment.length();
        }
    }
    // A link that runs to the end of the document has no later fragment to close it.
    close();
    return links;
}

void TextLinks::read()
{
    QVariantList links;
    if (QAccessible::isActive() && m_document && m_document->textDocument())
        links = of(*m_document->textDocument());
    if (links == m_links)
        return;
    m_links = std::move(links);
    emit linksChanged();
}

} // namespace Nembra
