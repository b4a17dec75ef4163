// A file far larger than the client should hold in memory is attached and sent with its resident set
// flat: the deployment runs in a process of its own, so that what it receives is not counted here.
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

using namespace Nembra;
using namespace std::chrono_literals;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes.
qint64 status(const QByteArray& field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The deployment in a forked process: it answers every upload and every send, and stops when this
// object goes.
class ChildDeployment {
public:
    ChildDeployment()
    {
        int ports[2];
        int hold[2];
        if (::pipe(ports) != 0 || ::pipe(hold) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ports[0]);
            ::close(hold[1]);
            {
                NBFixture::FixtureServer server;
                server.reply("POST", "/_matrix/media/v3/upload", NBFixture::Reply::json(200, R"({"content_uri":"mxc://t/big"})"));
                server.reply("PUT", "/_matrix/client/v3/rooms/*", NBFixture::Reply::json(200, R"({"event_id":"$big"})"));
                const int port = server.port();
                (void)!::write(ports[1], &port, sizeof port);
                char byte;
                (void)!::read(hold[0], &byte, 1);
            }
            ::_exit(0);
        }
        ::close(ports[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        if (m_child < 0 || ::read(ports[0], &m_port, sizeof m_port) != sizeof m_port)
            m_port = 0;
        ::close(ports[0]);
    }
    ~ChildDeployment()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_child = -1;
    int m_hold = -1;
    int m_port = 0;
};

} // namespace

TEST(ComposerMemory, A300MiBFileIsAttachedAndSentWithTheResidentSetFlat)
{
    ChildDeployment deployment;
    ASSERT_GT(deployment.port(), 0);
    NBTest::WorkspaceFixture base;
    const QString room = QStringLiteral("!r:t");
    const NBCore::ServerAddress address(QStringLiteral("http://127.0.0.1:%1").arg(deployment.port()));
    const NBCore::AccountSession account(address, address, QStringLiteral("token-1"), QStringLiteral("@alice:nembra.test"));
    Workspace workspace(false, std::make_shared<NBCore::APIClient>(std::make_shared<NBCore::NetworkSession>()), nullptr,
                        SessionVault(base.keychain));
    WorkspaceProbe::setSignedSession(workspace, LoginSession{account, std::nullopt});
    NBCore::ChatRoom group(room);
    group.members = {{account.userID(), "Alice"}};
    NBCore::MatrixState matrix;
    matrix.rooms = {{room, group}};
    workspace.setMatrix(matrix);
    WorkspaceProbe::setHydrated(workspace, QSet<QString>{room});
    workspace.setSelected(room);
    ComposerModel composer(&workspace, room, false);

    QTemporaryDir folder;
    const auto send = [&](const QString& name, qint64 size) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("开头");
        ASSERT_TRUE(file.resize(size));
        file.close();
        ASSERT_TRUE(composer.attachLocal(QUrl::fromLocalFile(file.fileName())));
        ASSERT_TRUE(NBTest::waitUntil([&] { return workspace.drafts().value(room).file.has_value(); }, 120s));
        ASSERT_EQ(workspace.drafts().value(room).file->size(), size);
        composer.submit();
        ASSERT_TRUE(NBTest::waitUntil([&] {
            return !workspace.drafts().value(room).file && !workspace.sending().contains(room);
        }, 300s)) << workspace.error().value_or(QString()).toStdString();
        EXPECT_EQ(workspace.error(), std::nullopt);
    };
    // The first send loads what every later one uses.
    send(QStringLiteral("小.bin"), mebibyte);

    // The peak is counted from here.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(reset.open(QIODevice::WriteOnly));
    reset.write("5");
    reset.close();
    const qint64 before = status("VmRSS");
    send(QStringLiteral("大.bin"), 300 * mebibyte);
    const qint64 growth = status("VmHWM") - before;
    std::cout << "The resident set grew by " << growth / mebibyte << " MiB at its peak while 300 MiB were attached and sent."
              << std::endl;
#if !defined(__SANITIZE_ADDRESS__)
    // (The address sanitizer keeps freed memory in quarantine: the bound holds in plain builds.)
    EXPECT_LT(growth, 50 * mebibyte);
#endif
}
