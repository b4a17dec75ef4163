#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <memory>

namespace NBFixture {

// The dashboard's speech endpoint of the demo: the cloud is configured, and every recording that
// arrives with the signed-in session reads as one fixed sentence.
void installDemoSpeech(FixtureServer& server, std::shared_ptr<SignInRoutes> signIn);

inline constexpr const char* demoTranscript = "请帮我整理今天的会议纪要，并在下午五点前发到群里。";

} // namespace NBFixture
