// Runs under keyring-session: a private session bus with an unlocked gnome-keyring, and a fresh HOME.
#include "Nembra/Workspace/SessionVault.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace Nembra;

namespace {

LoginSession sampleSession()
{
    NBCore::AccountSession account(NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:18080")),
                                   NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:18080")),
                                   QStringLiteral("syt_secret"), QStringLiteral("@alice:nembra.test"));
    return LoginSession{account, QStringLiteral("nb_dash_sess=v")};
}

// Every file below a folder, so that a test can see that nothing was written in plain text.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isDir())
            files += filesBelow(entry.filePath());
        else
            files += entry.filePath();
    }
    return files;
}

class SystemKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("NB_KEYRING_SESSION"))
            GTEST_FAIL() << "run through tests/Nembra/Keychain/keyring-session";
    }
};

TEST_F(SystemKeychainTest, SessionRoundTripsThroughTheSecretService)
{
    const SessionVault vault;
    NBTest::waitFor(vault.clear());
    EXPECT_FALSE(NBTest::waitFor(vault.load()).has_value());

    const LoginSession session = sampleSession();
    NBTest::waitFor(vault.save(session));
    std::optional<LoginSession> loaded = NBTest::waitFor(vault.load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->toJSON(), session.toJSON());

    // Any Secret Service client finds the one item under the application's service and account
    // (QtKeychain's attributes "server" and "user").
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), SessionVault::service,
                                                 QStringLiteral("user"), SessionVault::account});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    // QtKeychain keeps binary data base64-encoded in the secret.
    const QByteArray found = QByteArray::fromBase64(lookup.readAllStandardOutput().trimmed());
    EXPECT_EQ(NBTest::jsonObject(found.constData()), session.toJSON());

    NBTest::waitFor(vault.clear());
    NBTest::waitFor(vault.clear());
    EXPECT_FALSE(NBTest::waitFor(vault.load()).has_value());
}

// Without a session bus there is no Secret Service: each operation fails with the keychain error and
// nothing lands in a file instead. Runs in a child process, which is the only way to take the bus away.
TEST_F(SystemKeychainTest, WithoutSecretServiceNothingIsWrittenAnywhere)
{
    if (qEnvironmentVariableIsSet("NB_NO_SECRET_SERVICE")) {
        const SessionVault vault;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                switch (attempt) {
                case 0: NBTest::waitFor(vault.save(sampleSession())); break;
                case 1: NBTest::waitFor(vault.load()); break;
                case 2: NBTest::waitFor(vault.clear()); break;
                }
                ADD_FAILURE() << "operation " << attempt << " succeeded without a keychain";
            } catch (const VaultError& error) {
                EXPECT_EQ(error.status(), KeychainStore::noService);
                EXPECT_EQ(error.errorDescription(), QStringLiteral("没有可用的系统钥匙串服务，请启动钥匙串服务后重试。"));
            }
        }
        return;
    }
    // A session bus of its own that offers no service at all, so none can be started on demand either.
    const QString home = QDir::homePath() + QStringLiteral("/no-secret-service");
    QDir().mkpath(home);
    const QString busConfig = QDir::homePath() + QStringLiteral("/bare-bus.conf");
    QFile config(busConfig);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)");
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NB_NO_SECRET_SERVICE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // The parent's own folders would otherwise be inherited, and a file written there would go unseen.
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=SystemKeychainTest.WithoutSecretServiceNothingIsWrittenAnywhere")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(filesBelow(home), QStringList());
}

} // namespace

int main(int argc, char** argv)
{
    NBTest::isolateUserFolders();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
