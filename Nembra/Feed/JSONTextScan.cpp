/*
 * Picks the string values of a few top-level keys out of a JSON object's text without building the
 * rest of it. The entry function hands the text to a scanner whose position only moves forward:
 * wanted strings are decoded and kept, all other values are checked and stepped over. Malformed
 * text gives none, and so does valid text that this scan does not settle itself, such as a
 * repeated wanted key or a long number, so none means undecided rather than invalid.
 */
#include "Nembra/Feed/JSONTextScan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Nembra::JSONTextScan {

namespace {

using NBCore::JSONObject;

// Long string values (file bodies, outputs) are most of a tool's arguments: they are skipped sixteen
// UTF-16 units at a time where the processor allows.
qsizetype plainRun(const char16_t* text, qsizetype at, qsizetype size)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    // The subtraction below is unsigned: 0x20 leaves 1 and 0x8000 stays large, whereas a signed
    // comparison would take units from 0x8000 up for control characters.
    const __m128i lastControl = _mm_set1_epi16(0x1f);
    const __m128i zero = _mm_setzero_si128();
    const auto special = [&](__m128i units) {
        // A unit at most 0x1f saturates to zero.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, lastControl), zero);
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)), control);
    };
    while (at + 16 <= size) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 8));
        // The block is only known to hold a special unit somewhere, so the loop below finds its
        // exact place. It also covers the tail: of 40 plain units, 32 go by in two blocks and 8
        // singly.
        if (_mm_movemask_epi8(_mm_or_si128(special(first), special(second))) != 0)
            break;
        at += 16;
    }
#endif
    while (at < size && text[at] != u'"' && text[at] != u'\\' && text[at] >= 0x20)
        ++at;
    return at;
}

// Borrows the text and the keys, which must outlive it, and serves for one call of object(), as
// the position is not set back.
class Scanner {
public:
    Scanner(QStringView text, std::span<const std::u16string_view> keys)
        : m_text(reinterpret_cast<const char16_t*>(text.utf16())), m_size(text.size()), m_keys(keys)
    {
    }

    std::optional<JSONObject> object()
    {
        space();
        if (!take(u'{'))
            return std::nullopt;
        JSONObject picked;
        // One bit per kept key, which limits the keys to 32.
        quint32 seen = 0;
        space();
        if (!take(u'}')) {
            do {
                space();
                std::optional<std::u16string_view> key = plainString();
                if (!key)
                    return std::nullopt;
                space();
                if (!take(u':'))
                    return std::nullopt;
                space();
                const int index = wanted(*key);
                if (index >= 0) {
                    // Which of two equal keys a full parse keeps is its own affair.
                    if (seen & (1u << index))
                        return std::nullopt;
                    seen |= 1u << index;
                }
                // A wanted key whose value is not a string is skipped like any other and left out
                // of the result, though it still counts as seen.
                if (index >= 0 && peek() == u'"') {
                    std::optional<QString> value = keptString();
                    if (!value)
                        return std::nullopt;
                    // The name given is a literal that outlives every object made here.
                    const std::u16string_view name = m_keys[std::size_t(index)];
                    picked.insert(QString::fromRawData(reinterpret_cast<const QChar*>(name.data()), qsizetype(name.size())), *value);
                } else if (!skipValue()) {
                    return std::nullopt;
                }
                space();
            } while (take(u','));
            if (!take(u'}'))
                return std::nullopt;
        }
        space();
        // Anything but white space after the closing brace refuses the whole text.
        if (m_at != m_size)
            return std::nullopt;
        return picked;
    }

private:
    // Values of the top-level object start at depth 0, so 32 containers may nest inside it and the
    // 33rd is refused.
    static constexpr int depthLimit = 32;
    static constexpr qsizetype digitLimit = 15;

    // The end of the text reads as a zero unit, which no caller takes as valid, so take() and the
    // switch in skipValue() need no bounds check.
    char16_t peek() const { return m_at < m_size ? m_text[m_at] : u'\0'; }
    bool take(char16_t unit)
    {
        if (peek() != unit)
            return false;
        ++m_at;
        return true;
    }
    void space()
    {
        while (m_at < m_size && (m_text[m_at] == u' ' || m_text[m_at] == u'\n' || m_text[m_at] == u'\r' || m_text[m_at] == u'\t'))
            ++m_at;
    }
    // The key's position among the kept ones, or -1.
    int wanted(std::u16string_view key) const
    {
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == key)
                return int(i);
        }
        return -1;
    }

    // Moves to the next quote, backslash or control character inside a string.
    void toSpecial() { m_at = plainRun(m_text, m_at, m_size); }

    static bool hex(char16_t unit)
    {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
    }

    // A string without escapes, as its text.
    std::optional<std::u16string_view> plainString()
    {
        if (!take(u'"'))
            return std::nullopt;
        const qsizetype start = m_at;
        toSpecial();
        if (!take(u'"'))
            return std::nullopt;
        // The position is already past the closing quote, hence the 1 taken off. The view points
        // into the scanned text.
        return std::u16string_view(m_text + start, std::size_t(m_at - 1 - start));
    }

    // A string that is skipped: escapes are checked, not decoded.
    bool skipString()
    {
        if (!take(u'"'))
            return false;
        for (;;) {
            toSpecial();
            if (take(u'"'))
                return true;
            if (!take(u'\\'))
                return false; // a control character, or the end of the text
            const char16_t escaped = peek();
            // After a backslash that ends the text this steps one past the end, but the zero unit
            // from peek() is no known escape, so false is returned before anything else is read.
            ++m_at;
            if (escaped == u'u') {
                if (m_at + 4 > m_size || !hex(m_text[m_at]) || !hex(m_text[m_at + 1]) || !hex(m_text[m_at + 2])
                    || !hex(m_text[m_at + 3]))
                    return false;
                m_at += 4;
            } else if (std::u16string_view(u"\"\\/bfnrt").find(escaped) == std::u16string_view::npos) {
                return false;
            }
        }
    }

    // A string that is kept, decoded; a \u escape or a surrogate leaves the decision to the full parse.
    std::optional<QString> keptString()
    {
        if (!take(u'"'))
            return std::nullopt;
        QString value;
        for (;;) {
            const qsizetype start = m_at;
            toSpecial();
            for (qsizetype i = start; i < m_at; ++i) {
                if (QChar::isSurrogate(m_text[i]))
                    return std::nullopt;
            }
            // Plain runs and decoded escapes alternate: a\nb appends "a", a line feed, then "b".
            value.append(QStringView(m_text + start, m_at - start));
            if (take(u'"'))
                return value;
            if (!take(u'\\'))
                return std::nullopt;
            static constexpr std::pair<char16_t, char16_t> escapes[] = {
                {u'"', u'"'}, {u'\\', u'\\'}, {u'/', u'/'}, {u'b', u'\b'}, {u'f', u'\f'}, {u'n', u'\n'}, {u'r', u'\r'}, {u't', u'\t'}};
            const char16_t escaped = peek();
            const auto known = std::find_if(std::begin(escapes), std::end(escapes),
                                            [escaped](const auto& escape) { return escape.first == escaped; });
            if (known == std::end(escapes))
                return std::nullopt;
            value.append(QChar(known->second));
            ++m_at;
        }
    }

    // Adds to the caller's count, so that the digits before and after the point share one limit:
    // 12.50 counts as 4.
    bool skipDigits(qsizetype& digits)
    {
        const qsizetype start = m_at;
        while (m_at < m_size && m_text[m_at] >= u'0' && m_text[m_at] <= u'9')
            ++m_at;
        digits += m_at - start;
        return m_at > start;
    }

    // A number without exponent and with at most 15 digits, which every reader reads alike.
    bool skipNumber()
    {
        take(u'-');
        qsizetype digits = 0;
        // Nothing may follow a leading zero but a point: in 01 the 1 is left over, and the caller
        // refuses it for want of a comma or closing bracket.
        if (take(u'0')) {
            ++digits;
        } else if (!skipDigits(digits)) {
            return false;
        }
        if (take(u'.') && !skipDigits(digits))
            return false;
        return digits <= digitLimit && peek() != u'e' && peek() != u'E';
    }

    bool skipLiteral(std::u16string_view word)
    {
        // The comparison is cut to what is left of the text, so a word broken off at the end fails
        // without reading beyond it.
        if (std::u16string_view(m_text + m_at, std::size_t(std::min<qsizetype>(m_size - m_at, qsizetype(word.size())))) != word)
            return false;
        m_at += qsizetype(word.size());
        return true;
    }

    // Any value, with arrays and objects walked without recursion beyond the depth limit.
    bool skipValue(int depth = 0)
    {
        switch (peek()) {
        case u'"': return skipString();
        case u't': return skipLiteral(u"true");
        case u'f': return skipLiteral(u"false");
        case u'n': return skipLiteral(u"null");
        case u'{':
        case u'[': {
            if (depth >= depthLimit)
                return false;
            const char16_t close = peek() == u'{' ? u'}' : u']';
            const bool members = close == u'}';
            ++m_at;
            space();
            if (take(close))
                return true;
            do {
                space();
                if (members) {
                    // Nested keys may hold escapes or repeat, as none of them is ever picked.
                    if (!skipString())
                        return false;
                    space();
                    if (!take(u':'))
                        return false;
                    space();
                }
                if (!skipValue(depth + 1))
                    return false;
                space();
            } while (take(u','));
            return take(close);
        }
        default: return skipNumber();
        }
    }

    const char16_t* m_text;
    qsizetype m_size;
    qsizetype m_at = 0;
    std::span<const std::u16string_view> m_keys;
};

} // namespace

// An object with none of the keys gives an empty object, not none. With the key "a", the text
// {"a":"x","b":[1]} gives just a with the value x.
std::optional<JSONObject> strings(QStringView text, std::span<const std::u16string_view> keys)
{
    return Scanner(text, keys).object();
}

} // namespace Nembra::JSONTextScan
