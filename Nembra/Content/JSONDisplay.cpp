/*
 * Hands both conversions to the core, whose rules for display text and exact integers therefore
 * decide the results here.
 */
#include "Nembra/Content/JSONDisplay.h"

#include "NBCore/Conversation/VisibleMessages.h"

namespace Nembra::JSONDisplay {

QString formatted(const NBCore::JSONValue& value)
{
    return NBCore::displayText(value);
}

qint64 bytes(const NBCore::JSONValue& value)
{
    const std::optional<double> number = value.number();
    return number ? NBCore::exactInteger(*number).value_or(0) : 0;
}

} // namespace Nembra::JSONDisplay
