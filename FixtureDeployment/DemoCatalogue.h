#pragma once

#include "FixtureDeployment/FixtureServer.h"

namespace NBFixture {

// The squad catalogue the demo publishes under "/skills/": an index "squads.json" naming two squads and
// their "manifest.json" files. Served from a server of its own (the catalogue is not the deployment),
// over HTTPS.
void installDemoCatalogue(FixtureServer& server);

} // namespace NBFixture
