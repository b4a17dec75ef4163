/*
 * Answers the demo dashboard's speech route: GET reports the service as available, and POST
 * returns a fixed transcript whatever the recording holds. Both handlers first run one shared
 * check for the session cookie or a live bearer token.
 */
#include "FixtureDeployment/DemoSpeech.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace NBFixture {

void installDemoSpeech(FixtureServer& server, std::shared_ptr<SignInRoutes> signIn)
{
    const auto signedIn = [signIn](const RecordedRequest& request) {
        const auto cookie = request.header("Cookie");
        const auto bearer = request.header("Authorization");
        return (cookie && cookie->startsWith("nb_dash_sess="))
               || (bearer && bearer->startsWith("Bearer ") && signIn->liveTokens().contains(bearer->mid(7)));
    };
    server.route("GET", "/dashboard/api/nembra/speech/", [signedIn](const RecordedRequest& request) {
        if (!signedIn(request))
            return Reply::json(401, R"({"error":"unauthorized"})");
        return Reply::json(200, R"({"dashscopeAvailable":true})");
    });
    server.route("POST", "/dashboard/api/nembra/speech/", [signedIn](const RecordedRequest& request) {
        if (!signedIn(request))
            return Reply::json(401, R"({"error":"unauthorized"})");
        // Only the first four bytes and the size are judged: a body of 44 bytes starting with RIFF
        // still gets 422, one of 45 gets the transcript.
        if (!request.body.startsWith("RIFF") || request.body.size() <= 44)
            return Reply::json(422, R"({"error":"no speech"})");
        const QJsonObject answer{{QStringLiteral("text"), QString::fromUtf8(demoTranscript)}};
        return Reply::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    });
}

} // namespace NBFixture
