#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QStringView>

#include <optional>
#include <span>
#include <string_view>

namespace Nembra::JSONTextScan {

// The members of a JSON object text whose keys are among `keys` and whose values are strings, read
// without building the rest of the document; other members are only checked and skipped. The key
// texts must outlive the objects made (string literals do): names are not copied. Gives none
// unless the text is certainly one valid object that a full parse reads the same way (no escapes in
// keys, no \u escapes or surrogates in the strings kept, no repeated kept key, plain numbers, modest
// depth): the caller then parses the text in full.
std::optional<NBCore::JSONObject> strings(QStringView text, std::span<const std::u16string_view> keys);

} // namespace Nembra::JSONTextScan
