/*
 * Collects raw bytes first and decodes them as UTF-8 only at the end, so that a character spread
 * over several escapes is whole when it is judged.
 */
#include "NBCore/Text/PercentDecoding.h"

#include <QStringDecoder>

namespace NBCore {

namespace {

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> percentDecoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != u'%') {
            // A run without escapes is converted in one piece, which keeps surrogate pairs
            // together.
            const qsizetype start = index;
            while (index + 1 < text.size() && text[index + 1] != u'%')
                ++index;
            bytes += text.mid(start, index - start + 1).toUtf8();
            continue;
        }
        if (index + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[index + 1].unicode());
        const int low = hexValue(text[index + 2].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%E4" gives high 14 and low 4, so the byte 228.
        bytes += char(high * 16 + low);
        index += 2;
    }
    // Stateless makes a sequence cut off at the end an error rather than input held for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace NBCore
