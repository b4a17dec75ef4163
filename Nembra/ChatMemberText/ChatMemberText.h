#pragma once

#include "Nembra/ChatMemberText/RichTextWriter.h"
#include "Nembra/MessageMentions/MessageMentions.h"
#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QString>

#include <optional>
#include <utility>

namespace Nembra {

// The shown text of one chat message as rich text from our own writer: the line of addressed users the
// text does not mention, and the body, laid out line by line when it has headings or list items.
struct ChatMemberText {
    // One row of a text laid out line by line; `text` is the row's rich text without the marker.
    struct Line {
        enum class Kind { Paragraph, Heading, Item };
        Kind kind = Kind::Paragraph;
        QString marker;
        QString text;
        // A heading's point size; 0 for other rows.
        int size = 0;

        bool operator==(const Line&) const = default;
    };

    QString addressees;
    // The whole text as one block: the rows below joined by line breaks when it has rows.
    QString body;
    // The rows of a text laid out line by line, in order; empty for a text shown as one block.
    QList<Line> lines;

    // `lines` for a view: maps with "kind" ("paragraph", "heading" or "item"), "marker", "text" and "size".
    QVariantList lineRows() const;

    bool operator==(const ChatMemberText&) const = default;

    // The string ids under "m.mentions" → "user_ids", without the hidden recipient.
    static QStringList addressed(const NBCore::JSONObject& content, const std::optional<QString>& hiddenRecipient);
    // A list row's marker ("•", or the number with its "." or ")") and its content.
    static std::optional<std::pair<QString, QString>> listParts(const QString& line);
    // The text is laid out line by line: no fence, and a heading or list line.
    static bool byLine(const QString& text);
    // The inline Markdown of the text with its mentions, as rich text; unformatted when it does not
    // parse, with its mentions still linked.
    static QString inlineText(const QString& text, const MessageMentions& mentions, const RichTextStyle& style);

    // `addressed` as `addressed()` gives it.
    static ChatMemberText render(const QString& text, const QStringList& addressed,
                                 const QHash<QString, QString>& members, const RichTextStyle& style);

    // The same, kept per message id, text, members and appearance, so that an unchanged message is
    // not parsed again; a changed one laid out line by line renders only the lines not rendered before
    // with these members, addressed users and appearance. `membersHash` is `membersKey(members)` worked
    // out once per change of the room, or 0 to have it worked out here.
    static ChatMemberText cached(const QString& messageID, const QString& text, const NBCore::JSONObject& content,
                                 const std::optional<QString>& hiddenRecipient,
                                 const QHash<QString, QString>& members, size_t membersHash);
    static size_t membersKey(const QHash<QString, QString>& members);
    // How many texts were rendered rather than taken from the cache.
    static int renders();
    // Empties the cache, so that no account's texts outlive its session.
    static void forgetCached();

    // The appearance the cached texts are written for.
    static void setDarkAppearance(bool dark);
    static bool darkAppearance();
};

} // namespace Nembra
