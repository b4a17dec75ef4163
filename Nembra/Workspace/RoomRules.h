#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Text/CodePointOrder.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace Nembra {

// Whether the team row names the user as its administrator: by Matrix user id when the row has one,
// else by the account name.
bool administered(const NBCore::JSONObject& team, const QString& by, const std::optional<QString>& account);

using NBCore::codePointLess;

} // namespace Nembra
