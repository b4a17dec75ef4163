#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QByteArray>

#include <memory>

namespace NBFixture {

// A populated deployment for trying the client: one user, the platform assistant, two teams with their
// assistant and group rooms, a task room and an invitation, and messages with an agent run and its tool
// steps, a question, an approval and a task. Answers on one origin, like a single-server deployment.
class DemoDeployment {
public:
    static constexpr const char* user = "demo";
    static constexpr const char* password = "nembra-demo";
    static constexpr int joinedRooms = 6;

    // The demo user's account; its dashboard probe answers "not authenticated" (the dashboard road).
    static SignInRoutes::Account account();

    // Installs the routes on `server`. `longPoll` is how long a sync with a token waits before its empty
    // reply; `now` (milliseconds since 1970) is when the newest message was sent.
    DemoDeployment(FixtureServer& server, qint64 now, std::chrono::milliseconds longPoll = std::chrono::seconds(20),
                   SignInRoutes::Account account = DemoDeployment::account());

    // The reply of the first sync: every joined room with its state and messages.
    static QByteArray initialSync(qint64 now);

private:
    std::unique_ptr<SignInRoutes> m_signIn;
};

} // namespace NBFixture
