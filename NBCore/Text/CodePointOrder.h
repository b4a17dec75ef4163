#pragma once

#include <QStringView>

#include <algorithm>

namespace NBCore {

// Unicode code-point order. UTF-16 code-unit order differs from it only where a surrogate pair meets a
// character from U+E000 to U+FFFF: surrogates (U+D800–U+DFFF) lift above that range, which drops by
// the same span.
inline bool codePointLess(QStringView a, QStringView b)
{
    const auto weight = [](char16_t unit) -> int {
        if (unit >= 0xE000)
            return unit - 0x800;
        if (unit >= 0xD800)
            return unit + 0x2000;
        return unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return weight(a[i].unicode()) < weight(b[i].unicode());
    }
    return a.size() < b.size();
}

} // namespace NBCore
