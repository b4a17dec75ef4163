#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QUuid>

namespace NBCore {

// The dashboard web session that a signed-in account carries.
struct DashboardAccess {
    QUuid id;
    // The dashboard's session cookie as its name, "=" and its value.
    QString cookie;
    // The Matrix access token the dashboard sign-in returned; empty when it returned none.
    QString matrixToken;

    bool operator==(const DashboardAccess&) const = default;

    JSONObject toJSON() const;
    static DashboardAccess fromJSON(const JSONObject& object);
};

} // namespace NBCore
