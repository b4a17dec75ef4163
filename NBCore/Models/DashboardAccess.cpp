/*
 * Stores and restores the dashboard session as a JSON object nested in the account's. All three
 * keys are required on reading, so an empty matrixToken is still written.
 */
#include "NBCore/Models/DashboardAccess.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

JSONObject DashboardAccess::toJSON() const
{
    return {{QStringLiteral("id"), Encoding::uuidText(id)},
            {QStringLiteral("cookie"), cookie},
            {QStringLiteral("matrixToken"), matrixToken}};
}

DashboardAccess DashboardAccess::fromJSON(const JSONObject& object)
{
    return {Decoding::required<QUuid>(object, u"id"), Decoding::required<QString>(object, u"cookie"),
            Decoding::required<QString>(object, u"matrixToken")};
}

} // namespace NBCore
