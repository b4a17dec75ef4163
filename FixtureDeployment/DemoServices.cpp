#include "FixtureDeployment/DemoSeed.h"

#include "FixtureDeployment/Pictures.h"
#include "FixtureDeployment/SealingKey.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QUrl>

namespace NBFixture::DemoSeed {

// The thumbnails of the image messages, drawn at start-up: a bar chart and a photo-like gradient. The
// third has none (404 and no stated size), so its message offers "查看原图".
void installChatImages(FixtureServer& server)
{
    QImage chart(600, 440, QImage::Format_RGB32);
    chart.fill(QColor(0xF7F8FA));
    const QList<QPair<int, QColor>> bars{{220, QColor(0x3C8DDE)}, {310, QColor(0x1BA672)}, {160, QColor(0xE0833A)},
                                         {260, QColor(0x8E6BD8)}};
    for (qsizetype i = 0; i < bars.size(); ++i)
        for (int y = 400 - bars[i].first; y < 400; ++y)
            for (int x = 70 + int(i) * 130; x < 150 + int(i) * 130; ++x)
                chart.setPixelColor(x, y, bars[i].second);
    for (int x = 40; x < 570; ++x)
        chart.setPixelColor(x, 400, QColor(0x8A8F98));
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor::fromHsv((200 + x / 20) % 360, 120 + y / 8, 230 - y / 6));
    const auto encoded = [](const QImage& picture) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    };
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-chart",
                 Reply::text(200, encoded(chart), "image/png"));
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-photo",
                 Reply::text(200, encoded(photo.scaled(600, 450)), "image/png"));
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-missing",
                 Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"));
    // Crossref's record of the demo's DOI link, for a paper service pointed at the deployment.
    server.reply("GET", "/crossref/works/10.1000/demo",
                 Reply::json(200, R"({"status":"ok","message":{"title":["多渠道投放中的归因偏差"],
                     "container-title":["J"],"published":{"date-parts":[[2021,3,5]]},
                     "author":[{"given":"晓","family":"林"},{"given":"Ada","family":"Lovelace"},{"name":"增长研究组"}],
                     "abstract":"<jats:p>我们比较了四个渠道的转化口径，\n发现末次点击会高估搜索渠道约 18%。</jats:p>"}})"));
}

// The demo's pictures: uploads for two agents (one animated), the user's own Matrix picture, and a
// stock picture for every preset name. The routes hold nothing of the deployment, which tests may end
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
    const QByteArray ownFace = png(QSize(96, 96), QColor(0xE0833A));
    server.route("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-face", [bearer, ownFace](const RecordedRequest& request) {
        if (!bearer(request))
            return unauthorised();
        return Reply::text(200, ownFace, "image/png");
    });
}

// The agents' context windows: the coder's is filling up, every other agent's has room.
void installContextUsage(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn)
{
    server.route("GET", "/api/v1/chat/context", [signIn](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const bool filling = request.target.contains(QUrl::toPercentEncoding(coder));
        return Reply::json(200, compact({{"status", "ready"}, {"used_tokens", filling ? 128'000 : 44'000},
                                         {"window_tokens", 200'000}}));
    });
    for (const auto& [path, status] : {std::pair{"/api/v1/chat/context/compact", "queued"}, std::pair{"/api/v1/chat/context/cancel", "ready"}})
        server.route("POST", path, [signIn, status](const RecordedRequest& request) {
            return authorised(request, *signIn) ? Reply::json(200, compact({{"status", status}})) : unauthorised();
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
    const auto answer = [signIn, ticket](const char* status) {
        return [signIn, ticket, status](const RecordedRequest& request) {
            return authorised(request, *signIn) ? Reply::json(200, ticket(status)) : unauthorised();
        };
    };
    server.route("GET", path, answer("pending"));
    server.route("POST", path + "/submit", answer("saved"));
    server.route("POST", path + "/cancel", answer("cancelled"));
}

} // namespace NBFixture::DemoSeed
