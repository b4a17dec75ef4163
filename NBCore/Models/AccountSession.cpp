/*
 * Turns a signed-in account and the login reply into and out of JSON, and builds the account
 * record. Both the public constructor and fromJSON end in the private constructor, so the way the
 * id is obtained is the only thing that sets a new sign-in apart from a restored one. toJSON and
 * fromJSON must agree on their key names, or a stored account no longer loads.
 */
#include "NBCore/Models/AccountSession.h"

#include "NBCore/JSON/Decoding.h"

namespace NBCore {

using Decoding::optional;
using Decoding::required;

// Draws the random id here and starts without a dashboard session; fromJSON must not come this
// way, as a restored account would then get another id.
AccountSession::AccountSession(ServerAddress matrix, ServerAddress controller, QString accessToken, QString userID)
    : AccountSession(QUuid::createUuid(), std::move(matrix), std::move(controller), std::move(accessToken),
                     std::move(userID), std::nullopt)
{
}

AccountSession::AccountSession(QUuid id, ServerAddress matrix, ServerAddress controller, QString accessToken,
                               QString userID, std::optional<DashboardAccess> dashboard)
    : m_id(id),
      m_matrix(std::move(matrix)),
      m_controller(std::move(controller)),
      m_accessToken(std::move(accessToken)),
      m_userID(std::move(userID)),
      m_dashboard(std::move(dashboard))
{
}

std::optional<QUuid> AccountSession::dashboardID() const
{
    // The id is wrapped explicitly because a bare QUuid and std::nullopt share no common type for
    // the conditional.
    return m_dashboard ? std::optional(m_dashboard->id) : std::nullopt;
}

JSONObject AccountSession::toJSON() const
{
    JSONObject object{
        {QStringLiteral("id"), Encoding::uuidText(m_id)},
        {QStringLiteral("matrix"), m_matrix.toJSON()},
        {QStringLiteral("controller"), m_controller.toJSON()},
        {QStringLiteral("accessToken"), m_accessToken},
        {QStringLiteral("userID"), m_userID},
    };
    // Leaving the key out matches fromJSON, which reads "dashboard" as optional and the other five
    // keys as required.
    if (m_dashboard)
        object.insert(QStringLiteral("dashboard"), m_dashboard->toJSON());
    return object;
}

AccountSession AccountSession::fromJSON(const JSONObject& object)
{
    // Braces keep the fields read in order, so the first bad one is the one reported.
    return AccountSession{required<QUuid>(object, u"id"), required<ServerAddress>(object, u"matrix"),
                          required<ServerAddress>(object, u"controller"), required<QString>(object, u"accessToken"),
                          required<QString>(object, u"userID"), optional<DashboardAccess>(object, u"dashboard")};
}

LoginResponse LoginResponse::fromJSON(const JSONObject& object)
{
    // Both values fill the struct by position, token first; as both are strings, swapping them
    // would still compile.
    return {required<QString>(object, u"access_token"), required<QString>(object, u"user_id")};
}

} // namespace NBCore
