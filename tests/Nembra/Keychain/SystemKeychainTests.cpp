// Runs under keyring-session: a private session bus with an unlocked gnome-keyring, and a fresh HOME.
#include "Nembra/Workspace/SessionVault.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <atomic>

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

// The test named `test` again, in a child process on a session bus of its own that offers no service at
// all (so none can be started on demand either), with `flag` set and a fresh HOME. The child's exit code;
// `home` is that HOME.
int runOnABareBus(const char* test, const char* flag, QString& home)
{
    home = QDir::homePath() + QStringLiteral("/bare-bus-") + QString::fromLatin1(flag);
    QDir().mkpath(home);
    const QString busConfig = QDir::homePath() + QStringLiteral("/bare-bus.conf");
    QFile config(busConfig);
    if (!config.open(QIODevice::WriteOnly))
        return -1;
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
    environment.insert(QString::fromLatin1(flag), QStringLiteral("1"));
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
                 QStringLiteral("--gtest_filter=SystemKeychainTest.") + QString::fromLatin1(test)});
    if (!child.waitForFinished(60000))
        return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// Without a session bus there is no Secret Service: each operation fails with the keychain error and
// nothing lands in a file instead.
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
    QString home;
    EXPECT_EQ(runOnABareBus("WithoutSecretServiceNothingIsWrittenAnywhere", "NB_NO_SECRET_SERVICE", home), 0);
    EXPECT_EQ(filesBelow(home), QStringList());
}

// A locked keyring without the item is an empty one, not a failure: a first start, or one after signing
// out, while the desktop keeps the keyring locked.
TEST_F(SystemKeychainTest, ALockedKeyringWithoutTheItemIsEmpty)
{
    const SessionVault vault;
    NBTest::waitFor(vault.clear());
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    const QDBusMessage answer = QDBusConnection::sessionBus().call(lock);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    std::optional<LoginSession> loaded;
    EXPECT_NO_THROW(loaded = NBTest::waitFor(vault.load()));
    EXPECT_FALSE(loaded.has_value());
}

// A Secret Service that holds nothing and reports its keyring locked, on its own bus connection. It
// answers what QtKeychain's lookup asks at once, and what the Qt connection of this process's main thread
// asks only after a pause, kept by a thread of its own, so that a blocking call there shows as a stall
// (one answered on the main thread itself waits for its timeout).
class SlowSecretService : public QDBusVirtualObject {
public:
    // With `hiddenItem`, what the main thread searches for lies behind the lock.
    SlowSecretService(QString slowClient, std::chrono::milliseconds pause, bool hiddenItem)
        : m_slowClient(std::move(slowClient)), m_pause(pause), m_hiddenItem(hiddenItem)
    {
        m_pacer.moveToThread(&m_pacing);
        m_pacing.start();
    }
    ~SlowSecretService() override
    {
        m_pacing.quit();
        m_pacing.wait();
    }

    std::atomic<int> pausedAnswers = 0;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == u"GetAll") {
            reply = message.createReply(QVariant::fromValue(QVariantMap{}));
        } else if (member == u"Get") {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(true)));
        } else if (member == u"OpenSession" && message.arguments().value(0).toString() == u"plain") {
            reply = message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(QString())),
                                                     QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/1")))});
        } else if (member == u"OpenSession") {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), member);
        } else if (member == u"SearchItems") {
            reply = message.createReply(QVariantList{QVariant::fromValue(QList<QDBusObjectPath>{}),
                                                     QVariant::fromValue(QList<QDBusObjectPath>{})});
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        if (message.service() != m_slowClient)
            return connection.send(reply);
        if (member == u"SearchItems" && m_hiddenItem)
            reply = message.createReply(QVariantList{QVariant::fromValue(QList<QDBusObjectPath>{}),
                                                     QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login/1"))})});
        ++pausedAnswers;
        QMetaObject::invokeMethod(&m_pacer, [this, connection, reply] {
            QTimer::singleShot(m_pause, &m_pacer, [connection, reply] { QDBusConnection(connection).send(reply); });
        });
        return true;
    }

private:
    QString m_slowClient;
    std::chrono::milliseconds m_pause;
    bool m_hiddenItem;
    QThread m_pacing;
    QObject m_pacer;
};

// Every question the keychain puts to the bus is answered on the event loop: while the keyring takes its
// time, the window keeps drawing.
TEST_F(SystemKeychainTest, TheKeychainNeverMakesTheMainThreadWaitForTheBus)
{
    if (!qEnvironmentVariableIsSet("NB_SLOW_SECRET_SERVICE")) {
        QString home;
        EXPECT_EQ(runOnABareBus("TheKeychainNeverMakesTheMainThreadWaitForTheBus", "NB_SLOW_SECRET_SERVICE", home), 0);
        return;
    }
    struct Case {
        const char* name;
        bool hiddenItem;
        // The failure's text, none when the keyring is simply empty.
        QString failure;
    };
    // A lookup that found nothing while the item lies behind the lock (its unlock prompt dismissed) is a
    // locked keyring, not an empty one.
    const QList<Case> cases{{"locked, no item", false, QString()},
                            {"locked, the item behind the lock", true, QStringLiteral("系统钥匙串已锁定，请解锁设备后重试。")}};
    QDBusConnection serving = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("secret-service"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowSecretService service(QDBusConnection::sessionBus().baseService(), std::chrono::milliseconds(1500), c.hiddenItem);
        ASSERT_TRUE(serving.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                                  QDBusConnection::SubPath));
        ASSERT_TRUE(serving.registerService(QStringLiteral("org.freedesktop.secrets")));

        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        ticks.start(std::chrono::milliseconds(20));
        sinceTick.start();
        QString failure;
        std::optional<LoginSession> loaded;
        try {
            loaded = NBTest::waitFor(SessionVault().load());
        } catch (const VaultError& error) {
            failure = error.errorDescription();
        }
        ticks.stop();
        // A stall at the end shows in no tick.
        longestStall = std::max(longestStall, sinceTick.elapsed());
        EXPECT_EQ(failure.toStdString(), c.failure.toStdString());
        EXPECT_FALSE(loaded.has_value());
        // The lookup found nothing and the keychain then asked whether the item hides behind the lock.
        EXPECT_GE(service.pausedAnswers.load(), 1);
        EXPECT_LT(longestStall, 500);

        serving.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        serving.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("secret-service"));
}

} // namespace

int main(int argc, char** argv)
{
    NBTest::isolateUserFolders();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
