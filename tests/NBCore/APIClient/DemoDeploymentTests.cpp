/*
 * Walks one account from sign-in to sign-out against the scripted demo deployment, checking that
 * its routes fit together for a real client. The steps build on each other: the first sync
 * supplies the token for the second, and the dashboard has to be connected before teams and their
 * files can be read. Signing out comes last, because the end of the request log is checked.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

#include "FixtureDeployment/DemoDeployment.h"

#include <QFile>

using namespace NBCore;
using namespace NBTest;
namespace Demo = NBFixture::Demo;

namespace {

class DemoDeployment : public EndpointTest {
protected:
    // The base class has already built the server when this body runs, so every test starts with
    // the demo routes in place.
    DemoDeployment() { Demo::install(server); }
};

} // namespace

TEST_F(DemoDeployment, ASessionFromSignInToSignOut)
{
    const ServerAddress address(server.origin());
    AccountSession session = NBTest::waitFor(client.login(address, address, "alice", Demo::password));
    EXPECT_EQ(session.userID(), QString::fromUtf8(Demo::user));
    EXPECT_EQ(NBTest::waitFor(client.me(session)).permissionLevel, 1);

    const SyncResponse first = NBTest::waitFor(client.sync(session, std::nullopt));
    ASSERT_TRUE(first.rooms && first.rooms->join);
    EXPECT_TRUE(first.rooms->join->contains(QString::fromUtf8(Demo::managerRoom)));
    EXPECT_EQ(NBTest::waitFor(client.sync(session, first.next_batch, false)).next_batch, QStringLiteral("s1"));

    // 12.3K of 200K is about 6.15%, shown with one decimal as 6.2%.
    EXPECT_EQ(NBTest::waitFor(client.chatContext(session, Demo::managerRoom, Demo::manager)).summary(),
              QStringLiteral("12.3K / 200K · 6.2%"));
    EXPECT_EQ(NBTest::waitFor(client.secureInput(session, Demo::secureInputID)).status, SecureInputTicket::Status::Pending);
    const QString sent = NBTest::waitFor(client.deploySquad(session, Demo::managerRoom, Demo::manager, "请部署开发小队",
                                                QUuid::createUuid()));
    EXPECT_TRUE(sent.startsWith(QStringLiteral("$demo")));
    EXPECT_EQ(NBTest::waitFor(client.searchMessages(session, Demo::managerRoom, "Manager")).events.size(), 1);

    // The returned session replaces the old one, which has no dashboard access.
    session = NBTest::waitFor(client.connectDashboard(session, Demo::password));
    ASSERT_TRUE(session.dashboard());
    const TeamList teamList = NBTest::waitFor(client.teams(session));
    ASSERT_TRUE(teamList.teams && !teamList.teams->isEmpty());
    const Team team = teamList.teams->first();
    const QList<TeamFile> files = NBTest::waitFor(client.teamFiles(session, team, {}));
    // Must hold before files[1] is read below.
    ASSERT_EQ(files.size(), 2);
    const std::shared_ptr<FileDownload> readme = NBTest::waitFor(client.localFile(session, files[1]));
    QFile local(readme->path());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "demo shared file");

    NBTest::waitFor(client.logout(session));
    const QList<QByteArray> sentRequests = targets();
    ASSERT_GE(sentRequests.size(), 3);
    EXPECT_EQ(sentRequests.mid(sentRequests.size() - 3),
              (QList<QByteArray>{"POST /dashboard/api/auth/logout/", "POST /_matrix/client/v3/logout",
                                 "POST /_matrix/client/v3/logout"}));
    // The last two logouts have the same target, so only the token shows that the account's own
    // session is ended last.
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer demo-token");
}
