#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Nembra::PreviewText {

// The largest text decoded for display, in bytes.
constexpr qsizetype limit = 2000000;

// The bytes as text: at most `limit` of them, valid UTF-8 and without NUL; none otherwise.
std::optional<QString> decode(const QByteArray& bytes);

// A JSON document pretty-printed (a string value as itself); none when the bytes are no JSON.
std::optional<QString> formattedJSON(const QByteArray& bytes);

// Whether every reference of an SVG document stays inside it (fragments and data: URLs only), so that
// decoding it reads no local or remote file. Anything that does not parse, and any DTD, counts as not.
bool selfContainedSVG(const QByteArray& bytes);

} // namespace Nembra::PreviewText
