#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace NBFixture {

namespace DemoSeed {
class Homeserver;
}

// A small seeded deployment on one origin: the homeserver, the controller's api/v1 and the dashboard.
// The user "@alice:demo" signs in with the password "nembra"; her account token is "demo-token". She has
// a running default Manager "@manager:demo" in the private room "!manager:demo", one team "demo" (title
// "演示团队") with shared files, one project with one task, and a pending secure-input ticket.
// Tests replace single routes to script failures; every request stays in the server's log.
namespace Demo {

inline constexpr const char* user = "@alice:demo";
inline constexpr const char* password = "nembra";
inline constexpr const char* token = "demo-token";
inline constexpr const char* managerRoom = "!manager:demo";
inline constexpr const char* manager = "@manager:demo";
inline constexpr const char* secureInputID = "0123456789abcdef0123456789abcdef";

// Installs every route of the demo on the server.
void install(FixtureServer& server);

} // namespace Demo

// A populated deployment for trying the client, which the run command serves: one user, the platform
// assistant, two teams with their assistant and group rooms, a task room and an invitation, and messages
// with an agent run and its tool steps, a question, an approval and a task; the platform assistant creates
// a task from its chat once the user opens it. What the user sends comes back in the next sync, and an
// assistant answers a message in its chat with a short run; a stop ends a running run. The growth group
// holds hundreds of older messages that only paging, search and jumps reach; the media repository keeps
// the chats' files and what the user uploads, up to its advertised limit; every file of the library is of
// the kind its name says. Answers on one origin, like a single-server
// deployment; tokens are checked, so a signed-out client is refused.
class DemoDeployment {
public:
    static constexpr const char* user = "demo";
    static constexpr const char* password = "nembra-demo";
    static constexpr int joinedRooms = 7;
    // How long after the user first opens the platform assistant's chat the assistant creates a task from
    // it, in milliseconds.
    static constexpr qint64 assistantTaskDelay = 3000;

    // The demo user's account; its dashboard probe answers "not authenticated" (the dashboard road).
    static SignInRoutes::Account account();

    // Installs the routes on `server`. `longPoll` is how long a sync with a token waits before its empty
    // reply; `now` (milliseconds since 1970) is when the newest message was sent.
    DemoDeployment(FixtureServer& server, qint64 now, std::chrono::milliseconds longPoll = std::chrono::seconds(20),
                   SignInRoutes::Account account = DemoDeployment::account());
    // Ends the syncs that wait; the server answers no more of them.
    ~DemoDeployment();
    DemoDeployment(const DemoDeployment&) = delete;
    DemoDeployment& operator=(const DemoDeployment&) = delete;

    // The reply of the first sync: every joined room with its state and messages.
    static QByteArray initialSync(qint64 now);

private:
    // Shared with the routes, which the server may still run after the deployment is gone.
    std::shared_ptr<SignInRoutes> m_signIn;
    std::shared_ptr<DemoSeed::Homeserver> m_homeserver;
};

} // namespace NBFixture
