#pragma once

#include <QString>

#include <optional>

namespace Nembra {

// A heading line of the "#" form. The one rule that the room list, the chat text and the Markdown
// viewer share: one to six "#" at the very start of the line, then exactly a U+0020 space (a tab does
// not count); the text is everything after that space, untrimmed and possibly empty.
struct MarkdownHeading {
    int level = 0;
    QString text;

    static std::optional<MarkdownHeading> parse(const QString& line);
};

} // namespace Nembra
