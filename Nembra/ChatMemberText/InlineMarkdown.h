#pragma once

#include "Nembra/MessageMentions/TextRun.h"

#include <optional>

namespace Nembra {

// Inline Markdown only, after CommonMark's inline rules with strikethrough: emphasis, strong emphasis,
// "~" and "~~" strikethrough, code spans, inline links, "<…>" autolinks and backslash escapes. Block
// syntax stays text, and every space and line break is kept. An image becomes its alt text. Entities
// and raw HTML are not interpreted: they stay literal text.
namespace InlineMarkdown {

// The deepest nesting and the longest text parsed; past either the text is shown unformatted.
inline constexpr int depthLimit = 32;
inline constexpr qsizetype lengthLimit = 100 * 1024;

// The runs of the text, or none past the bounds.
std::optional<TextRuns> parse(const QString& text);

} // namespace InlineMarkdown

} // namespace Nembra
