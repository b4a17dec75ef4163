#include "tests/NBCore/APIClient/EndpointTestSupport.h"

#include "FixtureDeployment/DemoDeployment.h"

#include <QFile>

using namespace NBCore;
using namespace NBTest;
namespace Demo = NBFixture::Demo;

namespace {

class DemoDeployment : public EndpointTest {
protected:
    DemoDeployment() { Demo::install(server); }
};

} // namespace

TEST_F(DemoDeployment, ASessionFromSignInToSignOut)
{
    const ServerAddress address(server.origin());
    AccountSession session = run(client.login(address, address, "alice", Demo::password));
    EXPECT_EQ(session.userID(), QString::fromUtf8(Demo::user));
    EXPECT_EQ(run(client.me(session)).permissionLevel, 1);

    const SyncResponse first = run(client.sync(session, std::nullopt));
    ASSERT_TRUE(first.rooms && first.rooms->join);
    EXPECT_TRUE(first.rooms->join->contains(QString::fromUtf8(Demo::managerRoom)));
    EXPECT_EQ(run(client.sync(session, first.next_batch, false)).next_batch, QStringLiteral("s1"));

    EXPECT_EQ(run(client.chatContext(session, Demo::managerRoom, Demo::manager)).summary(),
              QStringLiteral("12.3K / 200K · 6.2%"));
    EXPECT_EQ(run(client.secureInput(session, Demo::secureInputID)).status, SecureInputTicket::Status::Pending);
    const QString sent = run(client.deploySquad(session, Demo::managerRoom, Demo::manager, "请部署开发小队",
                                                QUuid::createUuid()));
    EXPECT_TRUE(sent.startsWith(QStringLiteral("$demo")));
    EXPECT_EQ(run(client.searchMessages(session, Demo::managerRoom, "Manager")).events.size(), 1);

    session = run(client.connectDashboard(session, Demo::password));
    ASSERT_TRUE(session.dashboard());
    const TeamList teamList = run(client.teams(session));
    ASSERT_TRUE(teamList.teams && !teamList.teams->isEmpty());
    const Team team = teamList.teams->first();
    const QList<TeamFile> files = run(client.teamFiles(session, team, {}));
    ASSERT_EQ(files.size(), 2);
    const std::shared_ptr<FileDownload> readme = run(client.localFile(session, files[1]));
    QFile local(readme->path());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "demo shared file");

    run(client.logout(session));
    const QList<QByteArray> sentRequests = targets();
    ASSERT_GE(sentRequests.size(), 3);
    EXPECT_EQ(sentRequests.mid(sentRequests.size() - 3),
              (QList<QByteArray>{"POST /dashboard/api/auth/logout/", "POST /_matrix/client/v3/logout",
                                 "POST /_matrix/client/v3/logout"}));
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer demo-token");
}
