/*
 * Turns JSON values into display text, strings as they are and others pretty-printed, and into
 * whole numbers, with 0 where none fits.
 */
#include "Nembra/Feed/JSONDisplay.h"

namespace Nembra::JSONDisplay {

QString formatted(const NBCore::JSONValue& value)
{
    if (const QString* text = value.stringPtr())
        return *text;
    return QString::fromUtf8(value.serializePretty());
}

qint64 bytes(const NBCore::JSONValue& value)
{
    const std::optional<double> number = value.number();
    return number ? NBCore::exactInteger(*number).value_or(0) : 0;
}

} // namespace Nembra::JSONDisplay
