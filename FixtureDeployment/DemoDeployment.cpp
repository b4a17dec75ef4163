#include "FixtureDeployment/DemoDeployment.h"

#include "FixtureDeployment/DemoFiles.h"
#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoReminders.h"
#include "FixtureDeployment/DemoSeed.h"
#include "FixtureDeployment/DemoSpeech.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

namespace NBFixture {

using namespace DemoSeed;

namespace {

std::atomic<int> sentSequence = 0;

QJsonObject team(const QString& title, const QString& name, const QString& group, const QString& lead,
                 const QString& leaderName, const QStringList& workerNames = {})
{
    // The demo user administers every team, so that its assistant chats are open to them. The tasks
    // and the folders name a team by its "name"; people read its "teamName".
    return {{"name", name},
            {"teamName", title},
            {"admin", QJsonObject{{"name", "林晓"}, {"matrixUserId", me}}},
            {"teamRoomID", group},
            {"leaderDMRoomID", lead},
            {"leaderName", leaderName},
            {"workerNames", QJsonArray::fromStringList(workerNames)}};
}

} // namespace

SignInRoutes::Account DemoDeployment::account()
{
    SignInRoutes::Account account;
    account.user = user;
    account.password = password;
    account.userID = me.toUtf8();
    account.name = "林晓";
    account.permissionLevel = 1;
    return account;
}

DemoDeployment::DemoDeployment(FixtureServer& server, qint64 now, std::chrono::milliseconds longPoll,
                               SignInRoutes::Account account)
{
    m_signIn = std::make_shared<SignInRoutes>(server, account);
    const std::shared_ptr<SignInRoutes> signIn = m_signIn;

    server.route("GET", "/_matrix/client/v3/sync", [signIn, now, longPoll](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        if (!query.hasQueryItem("since"))
            return Reply::json(200, initialSync(now));
        Reply quiet = Reply::json(200, compact({{"next_batch", query.queryItemValue("since") + "+"}}));
        quiet.delay = longPoll;
        return quiet;
    });

    const auto list = [signIn](QByteArray path, QByteArray name, QJsonArray rows) {
        return std::pair{path, [signIn, name, rows](const RecordedRequest& request) {
                             if (!authorised(request, *signIn))
                                 return Reply::json(401, R"({"error":"unauthorized"})");
                             return Reply::json(200, compact({{QString::fromUtf8(name), rows}}));
                         }};
    };
    const QJsonArray managers{QJsonObject{{"name", "Nembra"}, {"matrixUserID", nembra}, {"roomID", assistantRoom}},
                              QJsonObject{{"name", "default"}, {"matrixUserID", defaultManager}, {"roomID", managerRoom},
                                          {"phase", "Running"}}};
    const QJsonArray teams{team("产品研发", "product", productGroup, productLeadRoom, "产品负责人", {"代码助手", "设计助手"}),
                           team("市场增长", "growth", growthGroup, growthLeadRoom, "增长负责人")};
    const QJsonArray workers{QJsonObject{{"name", "产品负责人"}, {"matrixUserID", productLead}},
                             QJsonObject{{"name", "增长负责人"}, {"matrixUserID", growthLead}},
                             QJsonObject{{"name", "代码助手"}, {"matrixUserID", coder}}};
    QList<QByteArray> outputKeys;
    for (const QJsonValue& task : demoTasks(now))
        outputKeys.append(task[QStringLiteral("task_id")].toString().toUtf8());
    installDemoFiles(server, account.name, {{"product", "产品研发"}, {"growth", "市场增长"}}, outputKeys);
    installDemoPreviews(server, account.name);
    for (const auto& [path, handler] : {list("/api/v1/managers", "managers", managers),
                                        list("/api/v1/teams", "teams", teams), list("/api/v1/workers", "workers", workers),
                                        list("/api/v1/humans", "humans", {})})
        server.route("GET", path, handler);
    server.route("GET", "/_matrix/client/v3/joined_rooms", [signIn, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QJsonObject join = QJsonDocument::fromJson(initialSync(now))["rooms"]["join"].toObject();
        return Reply::json(200, compact({{"joined_rooms", QJsonArray::fromStringList(join.keys())}}));
    });
    // A room the client opens loads its state; the demo's history is all in the first sync.
    server.route("GET", "/_matrix/client/v3/rooms/*", [signIn, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        if (!path.endsWith(u"/state"))
            return Reply::json(200, R"({"chunk":[]})");
        return roomStateReply(path.section(u'/', 5, 5), now);
    });
    // Messages and run controls the user sends.
    server.route("PUT", "/_matrix/client/v3/rooms/*", [signIn](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        return Reply::json(200, compact({{"event_id", QStringLiteral("$sent-%1").arg(++sentSequence)}}));
    });
    for (const QByteArray& prefix : {QByteArray("/_matrix/client/v3/join/*"), QByteArray("/_matrix/client/v3/rooms/*")})
        server.route("POST", prefix, [signIn](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            const QString room = QString::fromUtf8(request.path).section(u'/', 5, 5);
            return Reply::json(200, compact({{"room_id", room}}));
        });
    installPictures(server);
    installContextUsage(server, signIn);
    installChatImages(server);
    installSecureInput(server, signIn, now);
    installDemoSpeech(server, signIn);
    installReceipts(server, signIn, now);
    installDemoReminders(server, signIn, me,
                         {{"manager", "Nembra", assistantRoom}, {"manager", "default", managerRoom},
                          {"team", "product", productLeadRoom}, {"team", "growth", growthLeadRoom}});
    installBoard(server, signIn, now);
}

} // namespace NBFixture
