// The program itself, started with and without "--login-local-stdin" against a deployment on the fixed
// loopback address: what it reads, what it writes to standard output, and that it stays running.
#include "FixtureDeployment/DemoDeployment.h"
#include "tests/Nembra/App/AppTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace NBAppTest;

namespace {

QString clientPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Nembra/App/nembra");
}

bool somethingListens()
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, 18080);
    return probe.waitForConnected(300);
}

// The tests of this file run side by side in separate processes and all need 127.0.0.1:18080, where
// the standard-input sign-in goes. The fixture server shares its port with others (SO_REUSEPORT), so the
// tests take turns through a lock file instead.
class PortTurn {
public:
    PortTurn()
    {
        m_file = ::open("/tmp/nembra-test-18080.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_file >= 0)
            ::flock(m_file, LOCK_EX);
    }
    ~PortTurn()
    {
        if (m_file >= 0)
            ::close(m_file);
    }

private:
    int m_file = -1;
};

class StandardInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        turn = std::make_unique<PortTurn>();
        if (somethingListens())
            GTEST_SKIP() << "another server listens on 127.0.0.1:18080";
        NBFixture::FixtureServer::Options options;
        options.port = 18080;
        server = std::make_unique<NBFixture::FixtureServer>(options);
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
        // Only now that no client can ask any more may the deployment's routes go.
        demo.reset();
    }

    void start(QStringList arguments, const QByteArray& input) { start(client, std::move(arguments), input); }
    static void start(QProcess& process, QStringList arguments, const QByteArray& input)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        process.setProcessEnvironment(environment);
        process.start(clientPath(), arguments);
        ASSERT_TRUE(process.waitForStarted());
        if (!input.isEmpty())
            process.write(input);
        process.closeWriteChannel();
    }
    QByteArray outputWithin(std::chrono::milliseconds time)
    {
        waitUntil([] { return false; }, time);
        output += client.readAllStandardOutput();
        return output;
    }
    // What the program has written so far, as far as it reached the pipe.
    QByteArray outputSoFar()
    {
        QCoreApplication::processEvents();
        output += client.readAllStandardOutput();
        return output;
    }
    QByteArray outputUntil(const QByteArray& needle)
    {
        waitUntil([&] {
            output += client.readAllStandardOutput();
            return output.contains(needle);
        }, std::chrono::seconds(20));
        return output;
    }

    std::unique_ptr<PortTurn> turn;
    std::unique_ptr<NBFixture::FixtureServer> server;
    std::unique_ptr<NBFixture::DemoDeployment> demo;
    QProcess client;
    QByteArray output;
};

} // namespace

TEST_F(StandardInput, TwoLinesSignInThroughTheDashboardAndReportTheFirstSync)
{
    demo = std::make_unique<NBFixture::DemoDeployment>(*server, QDateTime::currentMSecsSinceEpoch());
    start({QStringLiteral("--login-local-stdin")}, "demo\nnembra-demo\n");
    EXPECT_EQ(outputUntil(" joined rooms\n"), "Local sign-in succeeded\nMatrix connected: 7 joined rooms\n");
    EXPECT_EQ(requestsTo(*server, "/dashboard/api/auth/login/"), 1);
    EXPECT_EQ(requestsTo(*server, "/_matrix/client/v3/login"), 0);
    // The next poll goes out once the first reply has been handled in full: it printed nothing more.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(*server, "/_matrix/client/v3/sync") >= 2; }));
    EXPECT_EQ(outputSoFar(), "Local sign-in succeeded\nMatrix connected: 7 joined rooms\n");
}

TEST_F(StandardInput, AnAuthenticatedProbeTakesTheHomeserverRoadAndAPasswordWithoutLineEndIsRead)
{
    NBFixture::SignInRoutes::Account account = NBFixture::DemoDeployment::account();
    account.dashboardAuthenticated = QByteArray("true");
    account.password = "two words";
    demo = std::make_unique<NBFixture::DemoDeployment>(*server, QDateTime::currentMSecsSinceEpoch(), std::chrono::seconds(20), account);
    start({QStringLiteral("--login-local-stdin")}, "  demo  \r\ntwo words");
    EXPECT_EQ(outputUntil(" joined rooms\n"), "Local sign-in succeeded\nMatrix connected: 7 joined rooms\n");
    EXPECT_EQ(requestsTo(*server, "/_matrix/client/v3/login"), 1);
    EXPECT_EQ(requestsTo(*server, "/dashboard/api/auth/login/"), 0);
}

TEST_F(StandardInput, AWrongPasswordFailsOnceAndTheProgramKeepsRunning)
{
    demo = std::make_unique<NBFixture::DemoDeployment>(*server, QDateTime::currentMSecsSinceEpoch());
    start({QStringLiteral("--login-local-stdin")}, "demo\nwrong\n");
    EXPECT_EQ(outputUntil("\n"), "Local sign-in failed\n");
    EXPECT_EQ(outputWithin(std::chrono::seconds(1)), "Local sign-in failed\n");
    EXPECT_EQ(client.state(), QProcess::Running);
}

TEST_F(StandardInput, NothingIsReadOrWrittenWithoutTwoLinesTheOptionOrAPipe)
{
    demo = std::make_unique<NBFixture::DemoDeployment>(*server, QDateTime::currentMSecsSinceEpoch());
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
        bool terminal;
    };
    const QList<Case> cases{
        {"one line", {QStringLiteral("--login-local-stdin")}, "demo\n", false},
        {"no input", {QStringLiteral("--login-local-stdin")}, "", false},
        {"no option", {}, "demo\nnembra-demo\n", false},
        {"a terminal", {QStringLiteral("--login-local-stdin")}, "", true},
    };
    // The program shows nothing when it decides not to read, so the cases run side by side and share
    // one quiet spell.
    struct Started {
        const Case* c;
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        int terminal = -1;
        ~Started()
        {
            if (terminal >= 0)
                ::close(terminal);
        }
    };
    std::vector<Started> started(cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        Started& one = started[size_t(i)];
        one.c = &cases[i];
        SCOPED_TRACE(one.c->name);
        if (one.c->terminal) {
            one.terminal = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(one.terminal, 0);
            ASSERT_EQ(grantpt(one.terminal), 0);
            ASSERT_EQ(unlockpt(one.terminal), 0);
            one.process->setStandardInputFile(QString::fromLocal8Bit(ptsname(one.terminal)));
        }
        start(*one.process, one.c->arguments, one.c->input);
    }
    waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    for (Started& one : started) {
        SCOPED_TRACE(one.c->name);
        EXPECT_EQ(one.process->readAllStandardOutput(), QByteArray());
        EXPECT_EQ(one.process->state(), QProcess::Running);
        one.process->kill();
        one.process->waitForFinished();
    }
    EXPECT_EQ(requestsTo(*server, "/dashboard/api/auth/session/"), 0);
}
