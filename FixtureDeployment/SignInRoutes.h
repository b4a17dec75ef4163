#pragma once

#include "FixtureDeployment/FixtureServer.h"

#include <QByteArray>
#include <QSet>

#include <memory>
#include <mutex>
#include <optional>

namespace NBFixture {

// One account of a deployment with the endpoints of signing in and out: the Matrix password login and
// logout, the controller's profile (api/v1/me) and the dashboard's session probe, login and logout.
// Tokens are issued per login and stop working when logged out.
class SignInRoutes {
public:
    struct Account {
        QByteArray user = "alice";
        QByteArray password = "secret";
        QByteArray userID = "@alice:nembra.test";
        QByteArray name = "Alice";
        int permissionLevel = 1;
        // What the dashboard's session probe answers as "authenticated" (raw JSON); none answers 404.
        std::optional<QByteArray> dashboardAuthenticated = QByteArray("false");
        // The Set-Cookie header of a successful dashboard login; none sets no cookie.
        std::optional<QByteArray> dashboardCookie = QByteArray("nb_dash_sess=dash-1; Path=/; HttpOnly");
    };

    // Installs every route on one server: a deployment whose homeserver and controller share an address.
    SignInRoutes(FixtureServer& server, Account account);
    // The Matrix routes on `matrix`, the controller's and the dashboard's on `controller`.
    SignInRoutes(FixtureServer& matrix, FixtureServer& controller, Account account);

    // The tokens issued so far that were not logged out.
    QSet<QByteArray> liveTokens() const;

private:
    struct Shared {
        mutable std::mutex lock;
        Account account;
        QSet<QByteArray> tokens;
        int issued = 0;
    };
    std::shared_ptr<Shared> m_shared;
};

} // namespace NBFixture
