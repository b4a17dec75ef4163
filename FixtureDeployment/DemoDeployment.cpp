/*
 * Assembles the demo on one server: sign-in, chat state, fixed lists of managers, teams, workers
 * and humans, and the remaining routes, installed group by group. The order in the constructor
 * matters: sign-in comes first because the handlers check requests against it, and the homeserver
 * exists before the board, which keeps a share of it. One start time is passed through, so the
 * seeded chats and the board are dated from the same moment.
 */
#include "FixtureDeployment/DemoDeployment.h"

#include "FixtureDeployment/DemoFiles.h"
#include "FixtureDeployment/DemoHomeserver.h"
#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoReminders.h"
#include "FixtureDeployment/DemoSeed.h"
#include "FixtureDeployment/DemoSpeech.h"

#include <QJsonDocument>

namespace NBFixture {

using namespace DemoSeed;

namespace {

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

    // The seed comes as the JSON text of a sync reply and is parsed again, so that joined and
    // invited rooms can be passed separately. The hash pairs a chat room with the member on its
    // other side; the manager rows below repeat two of these pairs and have to agree with them.
    const QJsonObject seed = QJsonDocument::fromJson(initialSync(now)).object();
    m_homeserver = std::make_shared<Homeserver>(
        seed["rooms"]["join"].toObject(), seed["rooms"]["invite"].toObject(),
        QHash<QString, QString>{{assistantRoom, nembra}, {productLeadRoom, productLead}, {growthLeadRoom, growthLead},
                                {managerRoom, defaultManager}},
        archivedRoomStates(now), seededHistory(now), longPoll);
    installHomeserver(server, signIn, m_homeserver);

    // Gives a path together with its handler, which captures the rows by value, so they stay as
    // built here. The results share one type because they come from the same lambda, and the
    // braced list in the loop below needs that.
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
    // installBoard fills the board from the same demoTasks, so the ids handed to installDemoFiles
    // are those of the listed tasks.
    QList<QByteArray> outputKeys;
    for (const QJsonValue& task : demoTasks(now))
        outputKeys.append(task[QStringLiteral("task_id")].toString().toUtf8());
    installDemoFiles(server, account.name, {{"product", "产品研发"}, {"growth", "市场增长"}}, outputKeys);
    installDemoPreviews(server, account.name);
    for (const auto& [path, handler] : {list("/api/v1/managers", "managers", managers),
                                        list("/api/v1/teams", "teams", teams), list("/api/v1/workers", "workers", workers),
                                        list("/api/v1/humans", "humans", {})})
        server.route("GET", path, handler);
    installPictures(server);
    installContextUsage(server, signIn);
    installMedia(server, signIn);
    installPaperRecord(server);
    installSecureInput(server, signIn, now);
    installDemoSpeech(server, signIn);
    installReceipts(server, signIn, now);
    installDemoReminders(server, signIn, me,
                         {{"manager", "Nembra", assistantRoom}, {"manager", "default", managerRoom},
                          {"team", "product", productLeadRoom}, {"team", "growth", growthLeadRoom}});
    installBoard(server, signIn, now, m_homeserver);
}

DemoDeployment::~DemoDeployment()
{
    // A handler registered on the server still holds a share of the homeserver, so releasing this
    // member alone would not end it; hence the explicit close.
    m_homeserver->close();
}

} // namespace NBFixture
