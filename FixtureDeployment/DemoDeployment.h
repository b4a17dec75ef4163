#pragma once

#include "FixtureDeployment/FixtureServer.h"

namespace NBFixture {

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

} // namespace NBFixture
