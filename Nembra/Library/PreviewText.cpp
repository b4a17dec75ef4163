/*
 * Decides how raw bytes can be displayed: as plain text, as pretty-printed JSON, or as an SVG that
 * refers to nothing outside itself. The functions keep no state between calls and report a refusal
 * as an empty optional or false, which leaves the caller free to try another form. The SVG check
 * walks the XML once and passes attribute values and text through the same style check.
 */
#include "Nembra/Library/PreviewText.h"

#include "Nembra/Content/JSONDisplay.h"
#include "NBCore/JSON/JSONValue.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QXmlStreamReader>

namespace Nembra::PreviewText {

std::optional<QString> decode(const QByteArray& bytes)
{
    if (bytes.size() > limit || bytes.contains('\0'))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> formattedJSON(const QByteArray& bytes)
{
    try {
        return JSONDisplay::formatted(NBCore::JSONValue::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// A relative name such as `a.png` counts as outside, and so does an empty reference.
bool inside(QStringView reference)
{
    const QStringView trimmed = reference.trimmed();
    return trimmed.startsWith(u'#') || trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Every url(...) in a style text points inside the document.
bool stylesInside(QStringView style)
{
    // Group 1 stops at a quote or bracket: `url( "#a" )` yields `#a`.
    static const QRegularExpression url(QStringLiteral("url\\s*\\(\\s*['\"]?([^'\")]*)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression import(QStringLiteral("@import"), QRegularExpression::CaseInsensitiveOption);
    // An import may name its sheet as a bare string without url(), which the other pattern would
    // miss.
    if (import.match(style).hasMatch())
        return false;
    for (QRegularExpressionMatchIterator it = url.globalMatch(style); it.hasNext();)
        if (!inside(it.next().capturedView(1)))
            return false;
    return true;
}

} // namespace

bool selfContainedSVG(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                // name() leaves out the prefix, so this covers `xlink:href` as well as `href`.
                if (attribute.name() == u"href" && !inside(attribute.value()))
                    return false;
                if (!stylesInside(attribute.value()))
                    return false;
            }
            break;
        case QXmlStreamReader::Characters:
            if (!stylesInside(reader.text()))
                return false;
            break;
        default:
            break;
        }
    }
    // Malformed or empty input ends the loop as an error and is refused here.
    return !reader.hasError();
}

} // namespace Nembra::PreviewText
