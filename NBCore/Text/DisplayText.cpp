/*
 * Trims the text, then accepts or refuses it whole by scalar count and character category.
 */
#include "NBCore/Text/DisplayText.h"

#include <QList>

namespace NBCore {

bool plainScalars(QStringView text, qsizetype limit)
{
    // UTF-32 makes a surrogate pair count once: an emoji stored as two UTF-16 units uses one of
    // the limit.
    const QList<uint> scalars = text.toUcs4();
    if (scalars.size() > limit)
        return false;
    for (uint scalar : scalars) {
        const QChar::Category category = QChar::category(char32_t(scalar));
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

std::optional<QString> displayText(const std::optional<QString>& text, qsizetype limit)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || !plainScalars(trimmed, limit))
        return std::nullopt;
    return trimmed;
}

} // namespace NBCore
