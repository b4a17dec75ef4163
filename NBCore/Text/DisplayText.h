#pragma once

#include <QString>

#include <optional>

namespace NBCore {

// Whether a remote text holds no control (Cc) or format (Cf) character and at most `limit` Unicode
// scalars.
bool plainScalars(QStringView text, qsizetype limit);

// A remote text made fit for display: trimmed, not empty, within `limit` scalars and without control
// or format characters; nothing otherwise. A text that breaks a rule is never shortened, so that
// nothing is shown that the sender did not write.
std::optional<QString> displayText(const std::optional<QString>& text, qsizetype limit);

} // namespace NBCore
