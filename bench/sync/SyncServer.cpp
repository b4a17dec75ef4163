// The local deployment of the side-by-side sync benchmark: one homeserver that gives every first sync (one
// without "since") the same reply bytes, to this client and to the peer alike, and answers the start-up
// requests of both. Prints its origin and the size of the reply, then serves until SIGINT or SIGTERM.
//
//   bench_sync_server --file <reply.json>
//   bench_sync_server --rooms <count>      (a generated reply of that many rooms of 50 events)
#include "bench/Support/SyntheticSync.h"
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"
#include "FixtureDeployment/SyncRoutes.h"

#include <QFile>
#include <QUrlQuery>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

using NBFixture::RecordedRequest;
using NBFixture::Reply;

namespace {

constexpr int eventsPerRoom = 50;
// A later sync is answered empty after this long: short enough that a client stops promptly once it
// has been measured, long enough that the idle loop costs nothing.
constexpr std::chrono::milliseconds idlePoll{300};

std::optional<QByteArray> replyBytes(int argc, char** argv)
{
    if (argc != 3)
        return std::nullopt;
    if (std::strcmp(argv[1], "--file") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    if (std::strcmp(argv[1], "--rooms") == 0) {
        const int rooms = QByteArray(argv[2]).toInt();
        if (rooms > 0)
            return NBBench::initialSync(rooms, eventsPerRoom);
    }
    return std::nullopt;
}

QUrlQuery queryOf(const RecordedRequest& request)
{
    const qsizetype mark = request.target.indexOf('?');
    return QUrlQuery(mark < 0 ? QString() : QString::fromUtf8(request.target.mid(mark + 1)));
}

// The start-up requests of matrix-js-sdk that need more than the fallback's 404.
void installPeerStartUp(NBFixture::FixtureServer& server)
{
    server.reply("GET", "/_matrix/client/versions",
                 Reply::json(200, R"({"versions":["v1.1","v1.2","v1.3","v1.4","v1.5","v1.6","v1.7","v1.8","v1.9",)"
                                  R"("v1.10","v1.11"],"unstable_features":{}})"));
    server.reply("GET", "/_matrix/client/v3/pushrules/",
                 Reply::json(200, R"({"global":{"override":[],"content":[],"room":[],"sender":[],"underride":[]}})"));
    server.reply("GET", "/_matrix/client/v3/capabilities", Reply::json(200, R"({"capabilities":{}})"));
    server.route("POST", "/_matrix/client/v3/user/*", [](const RecordedRequest& request) {
        if (request.path.endsWith("/filter"))
            return Reply::json(200, R"({"filter_id":"1"})");
        return Reply::json(404, R"({"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"})");
    });
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<QByteArray> bytes = replyBytes(argc, argv);
    if (!bytes) {
        std::fprintf(stderr, "usage: bench_sync_server --file <reply.json> | --rooms <count>\n");
        return 2;
    }

    // The server's threads inherit the blocked signals, so that only sigwait below receives them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    NBFixture::FixtureServer server;
    NBFixture::installEmptyController(server);
    NBFixture::SignInRoutes signIn(server, NBFixture::SignInRoutes::Account{});
    installPeerStartUp(server);
    server.route("GET", "/_matrix/client/v3/sync", [bytes = *bytes](const RecordedRequest& request) {
        const QUrlQuery query = queryOf(request);
        if (!query.hasQueryItem(QStringLiteral("since")))
            return Reply::json(200, bytes);
        const NBCore::JSONObject empty{{"next_batch", query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded)}};
        Reply idle = Reply::json(200, NBCore::JSONValue(empty).serialize());
        idle.delay = idlePoll;
        return idle;
    });
    server.setFallback([](const RecordedRequest& request) {
        std::fprintf(stderr, "bench_sync_server: unanswered %s %s\n", request.method.constData(), request.path.constData());
        return Reply::json(404, R"({"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"})");
    });

    std::printf("%s %lld\n", server.origin().toUtf8().constData(), static_cast<long long>(bytes->size()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    return 0;
}
