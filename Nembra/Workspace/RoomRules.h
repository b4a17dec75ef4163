#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace Nembra {

// Whether the team row names the user as its administrator: by Matrix user id when the row has one,
// else by the account name.
bool administered(const NBCore::JSONObject& team, const QString& by, const std::optional<QString>& account);

// Unicode code-point order. UTF-16 code-unit order differs from it only where a surrogate pair meets a
// character from U+E000 to U+FFFF.
bool codePointLess(QStringView a, QStringView b);

} // namespace Nembra
