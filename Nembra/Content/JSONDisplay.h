#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QString>

// How values taken from event contents and controller replies are shown and sized.
namespace Nembra::JSONDisplay {

// A string as itself; any other value as indented JSON with sorted keys and unescaped "/".
QString formatted(const NBCore::JSONValue& value);

// An integral number within the signed 64-bit range as that integer; everything else (fractions,
// out-of-range numbers, numeric strings) as 0.
qint64 bytes(const NBCore::JSONValue& value);

} // namespace Nembra::JSONDisplay
