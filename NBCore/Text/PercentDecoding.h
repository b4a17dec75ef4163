#pragma once

#include <QString>

#include <optional>

namespace NBCore {

// Percent-decoding that refuses a "%" without two hex digits and escapes that do not form UTF-8.
std::optional<QString> percentDecoded(QStringView text);

} // namespace NBCore
