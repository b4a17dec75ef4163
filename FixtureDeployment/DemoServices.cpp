#include "FixtureDeployment/DemoSeed.h"

#include "FixtureDeployment/Pictures.h"
#include "FixtureDeployment/SealingKey.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <mutex>

namespace NBFixture::DemoSeed {

// Crossref's record of the demo's DOI link, for a paper service pointed at the deployment.
void installPaperRecord(FixtureServer& server)
{
    server.reply("GET", "/crossref/works/10.1000/demo",
                 Reply::json(200, R"({"status":"ok","message":{"title":["多渠道投放中的归因偏差"],
                     "container-title":["J"],"published":{"date-parts":[[2021,3,5]]},
                     "author":[{"given":"晓","family":"林"},{"given":"Ada","family":"Lovelace"},{"name":"增长研究组"}],
                     "abstract":"<jats:p>我们比较了四个渠道的转化口径，\n发现末次点击会高估搜索渠道约 18%。</jats:p>"}})"));
}

// The demo's pictures: uploads for two agents (one animated), the user's own Matrix picture's address
// (its media is the repository's), and a stock picture for every preset name. The routes hold nothing of the deployment, which tests may end
// before the server while a picture is still being asked for.
void installPictures(FixtureServer& server)
{
    const auto bearer = [](const RecordedRequest& request) {
        return request.header("Authorization").value_or(QByteArray()).startsWith("Bearer ");
    };
    using namespace Pictures;
    const QByteArray productFace = png(QSize(96, 96), QColor(0x3C8DDE));
    const QByteArray coderFace = gif(QSize(64, 64), {{QColor(0x1BA672)}, {QColor(0xE0833A)}, {QColor(0x8E6BD8)},
                                                      {QColor(0xD25A7A)}});
    server.route("GET", "/dashboard/api/nembra/avatars/*", [productFace, coderFace](const RecordedRequest& request) {
        const QString path = QString::fromUtf8(request.path);
        if (path.endsWith(QStringLiteral("/agent/产品负责人/")))
            return Reply::text(200, productFace, "image/png");
        if (path.endsWith(QStringLiteral("/agent/代码助手/")))
            return Reply::text(200, coderFace, "image/gif");
        return Reply::json(404, R"({"error":"no avatar"})");
    });
    server.route("GET", "/dashboard/avatars/*", [](const RecordedRequest& request) {
        const QByteArray name = request.path.mid(request.path.lastIndexOf('/') + 1);
        const QColor color = QColor::fromHsv(int(qChecksum(name) % 360), 90, 200);
        return Reply::text(200, png(QSize(96, 96), color), "image/png");
    });
    server.route("GET", "/_matrix/client/v3/profile/*", [bearer](const RecordedRequest& request) {
        if (!bearer(request))
            return unauthorised();
        if (request.path == "/_matrix/client/v3/profile/" + me.toUtf8() + "/avatar_url")
            return Reply::json(200, R"({"avatar_url":"mxc://nembra.local/demo-face"})");
        return Reply::json(404, R"({"errcode":"M_NOT_FOUND"})");
    });
}

// The agents' context windows: the coder's is filling up, every other agent's has room. A compaction is
// queued, then compacting on the next look, then ready with the window mostly free again; a cancellation
// leaves it as it was.
void installContextUsage(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn)
{
    struct Compactions {
        std::mutex mutex;
        // Per room and agent: how many looks the compaction has had so far.
        QHash<QString, int> looks;
        QSet<QString> compacted;
    };
    const auto compactions = std::make_shared<Compactions>();
    const auto key = [](const RecordedRequest& request) {
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const auto field = [&](const char* name) {
            const QString given = query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
            return given.isEmpty() ? body[QString::fromLatin1(name)].toString() : given;
        };
        return field("room_id") + u'\n' + field("agent_id");
    };
    const auto usage = [](const QString& key, const char* status, bool compacted) {
        const int used = compacted ? 18'000 : key.endsWith(coder) ? 128'000 : 44'000;
        return Reply::json(200, compact({{"status", status}, {"used_tokens", used}, {"window_tokens", 200'000}}));
    };
    server.route("GET", "/api/v1/chat/context", [signIn, compactions, key, usage](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString agent = key(request);
        std::lock_guard lock(compactions->mutex);
        const auto running = compactions->looks.find(agent);
        if (running != compactions->looks.end() && ++*running == 1)
            return usage(agent, "compacting", false);
        if (running != compactions->looks.end()) {
            compactions->looks.erase(running);
            compactions->compacted.insert(agent);
        }
        return usage(agent, "ready", compactions->compacted.contains(agent));
    });
    server.route("POST", "/api/v1/chat/context/compact", [signIn, compactions, key, usage](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString agent = key(request);
        std::lock_guard lock(compactions->mutex);
        compactions->looks.insert(agent, 0);
        return usage(agent, "queued", false);
    });
    server.route("POST", "/api/v1/chat/context/cancel", [signIn, compactions, key, usage](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString agent = key(request);
        std::lock_guard lock(compactions->mutex);
        compactions->looks.remove(agent);
        return usage(agent, "ready", compactions->compacted.contains(agent));
    });
}

// The controller's side of the Manager's request for a model key: a ticket sealed for a key made at
// start-up, which a submission or a cancellation settles.
void installSecureInput(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now)
{
    const auto key = std::make_shared<SealingKey>();
    const QString expires = QDateTime::fromMSecsSinceEpoch(now + 6 * 3'600'000, Qt::UTC).toString(Qt::ISODate);
    const auto ticket = [key, expires](const char* status) {
        return compact({{"id", secureInputID}, {"recipient", me}, {"provider", "openai"}, {"name", "openai-main"},
                        {"target", "代码助手的模型连接"}, {"endpoint", "https://api.openai.com/v1"}, {"model", "gpt-5"},
                        {"expiresAt", expires}, {"status", status}, {"publicKey", key->publicKey()}});
    };
    const QByteArray path = "/api/v1/secure-inputs/" + secureInputID.toUtf8();
    // Settled once: a submission or a cancellation is what every later look sees.
    static constexpr const char* statuses[] = {"pending", "saved", "cancelled"};
    const auto settled = std::make_shared<std::atomic<int>>(0);
    server.route("GET", path, [signIn, ticket, settled](const RecordedRequest& request) {
        return authorised(request, *signIn) ? Reply::json(200, ticket(statuses[settled->load()])) : unauthorised();
    });
    for (const auto& [action, outcome] : {std::pair{"/submit", 1}, std::pair{"/cancel", 2}})
        server.route("POST", path + action, [signIn, ticket, settled, outcome](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            int pending = 0;
            settled->compare_exchange_strong(pending, outcome);
            return Reply::json(200, ticket(statuses[settled->load()]));
        });
}

} // namespace NBFixture::DemoSeed
