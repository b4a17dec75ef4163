/*
 * Serves the reminder settings of the given scopes from memory, with GET and PUT on one path.
 * installDemoReminders fills a store, and one handler answers both methods: it checks the bearer
 * token, takes the scope from the query, applies a PUT if there is one, and replies with the
 * record as it then stands. The revision in that reply is what the next PUT has to quote.
 */
#include "FixtureDeployment/DemoReminders.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <mutex>

namespace NBFixture {

namespace {

struct Setting {
    QString room;
    int revision = 1;
    bool enabled = true;
    double everySeconds = 3600;
};

struct Store {
    std::mutex mutex;
    QHash<QString, Setting> settings; // by "key=name"
};

} // namespace

void installDemoReminders(FixtureServer& server, std::shared_ptr<SignInRoutes> signIn, QString user,
                          const QList<DemoReminderScope>& scopes)
{
    auto store = std::make_shared<Store>();
    for (const DemoReminderScope& scope : scopes)
        store->settings.insert(scope.key + u'=' + scope.name, Setting{.room = scope.room});
    // The handler keeps the store alive by shared pointer after this call returns, and both routes
    // work on the same settings.
    const auto handle = [signIn, store, user](const RecordedRequest& request) {
        const auto bearer = request.header("Authorization");
        if (!bearer || !bearer->startsWith("Bearer ") || !signIn->liveTokens().contains(bearer->mid(7)))
            return Reply::json(401, R"({"error":"unauthorized"})");
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
        if (items.size() != 1)
            return Reply::json(400, R"({"error":"one scope"})");
        // Held until the reply is built, so that comparing the revision and raising it are one
        // step for concurrent requests.
        std::lock_guard lock(store->mutex);
        const QString key = items.first().first + u'=' + items.first().second;
        const auto found = store->settings.find(key);
        if (found == store->settings.end())
            return Reply::json(404, R"({"error":"no such assistant"})");
        Setting& setting = *found;
        const QString owner = QStringLiteral("owner-") + key;
        if (request.method == "PUT") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // With revision 1 stored, a PUT carrying "1" is applied and answered with "2"; sending
            // it again gets 409. A body that is not a JSON object also ends here, since its owner
            // reads as empty.
            if (body["owner"].toString() != owner || body["revision"].toString() != QString::number(setting.revision))
                return Reply::json(409, R"({"error":"changed elsewhere"})");
            // Checked before anything is assigned, so a refused PUT leaves settings and revision
            // as they were.
            if (!body["enabled"].isBool() || !body["everySeconds"].isDouble())
                return Reply::json(400, R"({"error":"bad settings"})");
            setting.enabled = body["enabled"].toBool();
            setting.everySeconds = body["everySeconds"].toDouble();
            ++setting.revision;
        }
        const QJsonObject reply{{"roomId", setting.room},
                                {"recipient", user},
                                {"owner", owner},
                                {"revision", QString::number(setting.revision)},
                                {"context", QJsonObject{{"enabled", setting.enabled}, {"everySeconds", setting.everySeconds}}}};
        return Reply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    };
    server.route("GET", "/api/v1/assistant/context", handle);
    server.route("PUT", "/api/v1/assistant/context", handle);
}

} // namespace NBFixture
