#include "Nembra/Feed/FoldedTexts.h"

#include <string_view>

namespace Nembra {

namespace {

// A noncharacter, which no interchanged text holds: a term without it matches inside one text only.
constexpr char16_t separator = 0xFFFF;

bool pairedAt(QStringView text, qsizetype i)
{
    return i + 1 < text.size() && QChar::isHighSurrogate(text[i].unicode()) && QChar::isLowSurrogate(text[i + 1].unicode());
}

// Unicode's simple case folding, which the comparison applies, keeps every character in its plane (and a
// supplementary one under its high surrogate), so the folded text keeps the places of the text.
void foldInto(QStringView text, char16_t* out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out[i] = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
        } else if (pairedAt(text, i)) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            out[i] = QChar::highSurrogate(f);
            out[++i] = QChar::lowSurrogate(f);
        } else {
            out[i] = char16_t(QChar::toCaseFolded(char32_t(c)));
        }
    }
}

} // namespace

std::optional<QString> FoldedTexts::foldedTerm(QStringView term)
{
    for (qsizetype i = 0; i < term.size(); ++i) {
        const char16_t c = term[i].unicode();
        if (c == separator)
            return std::nullopt;
        if (pairedAt(term, i))
            ++i;
        else if (QChar::isSurrogate(c))
            return std::nullopt;
    }
    QString folded(term.size(), Qt::Uninitialized);
    foldInto(term, reinterpret_cast<char16_t*>(folded.data()));
    return folded;
}

void FoldedTexts::add(QStringView text)
{
    const qsizetype at = m_folded.size();
    m_folded.resize(at + text.size() + 1);
    char16_t* out = reinterpret_cast<char16_t*>(m_folded.data()) + at;
    foldInto(text, out);
    out[text.size()] = separator;
}

void FoldedTexts::endGroup()
{
    m_ends.push_back(m_folded.size());
}

void FoldedTexts::addGroup(const FoldedTexts& other, qsizetype group)
{
    const qsizetype start = group > 0 ? other.m_ends[std::size_t(group - 1)] : 0;
    m_folded += QStringView(other.m_folded).sliced(start, other.m_ends[std::size_t(group)] - start);
    endGroup();
}

void FoldedTexts::holding(const QString& folded, std::vector<bool>& held) const
{
    Q_ASSERT(!folded.isEmpty() && held.size() == m_ends.size());
    const std::u16string_view all(reinterpret_cast<const char16_t*>(m_folded.constData()), std::size_t(m_folded.size()));
    const std::u16string_view term(reinterpret_cast<const char16_t*>(folded.constData()), std::size_t(folded.size()));
    std::size_t group = 0;
    for (std::size_t at = all.find(term); at != std::u16string_view::npos; at = all.find(term, std::size_t(m_ends[group]))) {
        // The term holds no separator, so the match lies inside one text, and inside one group.
        while (std::size_t(m_ends[group]) <= at)
            ++group;
        held[group] = true;
    }
}

} // namespace Nembra
