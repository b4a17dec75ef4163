#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/DashboardAccess.h"
#include "NBCore/Models/ServerAddress.h"

#include <QUuid>

#include <optional>

namespace NBCore {

// The one record of a signed-in user: the two servers, the Matrix identity and token, and the dashboard
// session once one is open. Its stored form carries secrets: keep it in the credential store only.
class AccountSession {
public:
    // A new sign-in, with a fresh random id.
    AccountSession(ServerAddress matrix, ServerAddress controller, QString accessToken, QString userID);

    const QUuid& id() const { return m_id; }
    const ServerAddress& matrix() const { return m_matrix; }
    const ServerAddress& controller() const { return m_controller; }
    // Also the bearer token of the controller API.
    const QString& accessToken() const { return m_accessToken; }
    const QString& userID() const { return m_userID; }

    const std::optional<DashboardAccess>& dashboard() const { return m_dashboard; }
    void setDashboard(std::optional<DashboardAccess> dashboard) { m_dashboard = std::move(dashboard); }
    std::optional<QUuid> dashboardID() const;

    // Writes "dashboard" only when there is a dashboard session, never as null.
    JSONObject toJSON() const;
    // Keeps the stored id.
    static AccountSession fromJSON(const JSONObject& object);

private:
    AccountSession(QUuid id, ServerAddress matrix, ServerAddress controller, QString accessToken, QString userID,
                   std::optional<DashboardAccess> dashboard);

    QUuid m_id;
    ServerAddress m_matrix;
    ServerAddress m_controller;
    QString m_accessToken;
    QString m_userID;
    std::optional<DashboardAccess> m_dashboard;
};

// The reply of the Matrix password login.
struct LoginResponse {
    QString access_token;
    QString user_id;

    static LoginResponse fromJSON(const JSONObject& object);
};

} // namespace NBCore
