#pragma once

#include "Nembra/MessageMentions/TextRun.h"

#include <QString>

namespace Nembra {

// The colours the writer gives mentions and list markers, as colour texts for the current appearance.
struct RichTextStyle {
    QString mention;
    QString mentionBackground;
    QString secondary;

    static RichTextStyle forAppearance(bool dark);
    bool operator==(const RichTextStyle&) const = default;
};

// Turns runs into Qt rich text. Every character of a run is escaped; the only markup is the writer's
// own: b, i, s, code, a href, span and br. A link written with the mention scheme is shown as text,
// so that only resolved mentions act as mentions.
namespace RichTextWriter {

QString inlineText(const TextRuns& runs, const RichTextStyle& style);
// A whole document: spaces are kept as written.
QString document(const QString& content);

} // namespace RichTextWriter

} // namespace Nembra
