#pragma once

#include <QString>
#include <QStringView>

// Limits on text shown to a person count user-perceived characters (extended grapheme clusters), so
// that a cut never splits an emoji, a flag or a letter from its combining marks.
namespace Nembra::Graphemes {

// The leading `count` clusters of the text (the whole text when it has fewer).
QStringView prefix(QStringView text, qsizetype count);

} // namespace Nembra::Graphemes
