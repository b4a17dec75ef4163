/*
 * Counts the leading "#" and lets that count and the next character decide: "## A" gives level 2
 * and "A", while seven "#" fail.
 */
#include "Nembra/ChatMemberText/MarkdownHeading.h"

namespace Nembra {

std::optional<MarkdownHeading> MarkdownHeading::parse(const QString& line)
{
    qsizetype level = 0;
    while (level < line.size() && line[level] == u'#')
        ++level;
    if (level < 1 || level > 6 || level >= line.size() || line[level] != u' ')
        return std::nullopt;
    return MarkdownHeading{int(level), line.mid(level + 1)};
}

} // namespace Nembra
