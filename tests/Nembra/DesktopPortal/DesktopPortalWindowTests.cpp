#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoSeed.h"
#include "Nembra/App/FilePanel.h"
#include "Nembra/Library/StartFolders.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>

using namespace NBAppTest;
using Nembra::WorkFile;
using NBFixture::Reply;

namespace {

const QString owner = QStringLiteral("林晓");
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

// A session bus of the process's own, named in the environment before anything reaches for one (the
// application, or the accessibility bridge of xcb): Qt keeps the first session bus a process connects
// to, so every test of the process shares this one.
class PrivateSessionBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<busconfig><type>session</type><listen>unix:dir=" + m_folder.path().toUtf8()
                     + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                        QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(m_daemon.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    static inline QString address;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
};

[[maybe_unused]] const ::testing::Environment* const processBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// The desktop portal's file chooser as a desktop runs it, in a thread of its own so that it answers
// while the window waits on it. Each question is recorded and answered after a moment with `uri`
// (response 0), or with `response` when that is not 0.
class FakeFileChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    struct Question {
        QString method;
        QString title;
        QVariantMap options;
        QString filtersSignature;
        // The filters read back from their D-Bus form: "name: pattern pattern", one a line.
        QString filters;
    };

    uint version()
    {
        m_versionAsked = QDateTime::currentMSecsSinceEpoch();
        // Read on the chooser's own thread, which the delay holds up, never the window's.
        QThread::msleep(m_versionDelay);
        return 3;
    }
    // The portal takes `ms` to name its chooser's version, as one that starts slowly or hangs does.
    void answerVersionAfter(int ms) { m_versionDelay = ms; }
    // When the portal was asked for its chooser's version, in ms since the epoch; 0 before.
    qint64 versionAsked() const { return m_versionAsked; }

    void answer(const QString& uri, uint response = 0)
    {
        const QMutexLocker lock(&m_mutex);
        m_uri = uri;
        m_response = response;
    }
    QList<Question> questions()
    {
        const QMutexLocker lock(&m_mutex);
        return m_questions;
    }

public slots:
    void publish()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(PrivateSessionBus::address, connectionName);
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        bus.registerService(portalName);
    }
    // Gives up the portal's name before the next test publishes its own.
    static void withdraw()
    {
        QDBusConnection(connectionName).unregisterService(portalName);
        QDBusConnection::disconnectFromBus(connectionName);
    }
    QDBusObjectPath SaveFile(const QString&, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        return ask(QStringLiteral("SaveFile"), title, options, message);
    }
    QDBusObjectPath OpenFile(const QString&, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        return ask(QStringLiteral("OpenFile"), title, options, message);
    }

private:
    QDBusObjectPath ask(const QString& method, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, options.value(QStringLiteral("handle_token")).toString());
        const QMutexLocker lock(&m_mutex);
        const QVariant filters = options.value(QStringLiteral("filters"));
        Question question{method, title, options, {}, {}};
        if (filters.canConvert<QDBusArgument>()) {
            const QDBusArgument in = filters.value<QDBusArgument>();
            question.filtersSignature = in.currentSignature();
            in.beginArray();
            while (!in.atEnd()) {
                QString name;
                QStringList globs;
                in.beginStructure();
                in >> name;
                in.beginArray();
                while (!in.atEnd()) {
                    uint kind = 0;
                    QString pattern;
                    in.beginStructure();
                    in >> kind >> pattern;
                    in.endStructure();
                    globs.append(kind == 0 ? pattern : QStringLiteral("?"));
                }
                in.endArray();
                in.endStructure();
                question.filters += name + QStringLiteral(": ") + globs.join(QLatin1Char(' ')) + QLatin1Char('\n');
            }
            in.endArray();
        }
        m_questions.append(question);
        const QString uri = m_uri;
        const uint response = m_response;
        QTimer::singleShot(50, this, [request, uri, response] {
            QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("uris"), QStringList{uri}}};
            QDBusConnection(connectionName).send(signal);
        });
        return QDBusObjectPath(request);
    }

    static inline const QString connectionName = QStringLiteral("fakePortal");
    std::atomic<int> m_versionDelay = 0;
    std::atomic<qint64> m_versionAsked = 0;
    QMutex m_mutex;
    QString m_uri;
    uint m_response = 0;
    QList<Question> m_questions;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DesktopPortalWindow : public ::testing::Test {
protected:
    DesktopPortalWindow()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QDir().mkpath(downloads());
        QDir().mkpath(pictures());
        QFile dirs(m_config.filePath(QStringLiteral("user-dirs.dirs")));
        EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads().toUtf8() + "\"\nXDG_PICTURES_DIR=\"" + pictures().toUtf8() + "\"\n");
        dirs.close();
        for (const char* purpose : {Nembra::StartFolders::photos, Nembra::StartFolders::download})
            QSettings().remove(Nembra::StartFolders::key(QLatin1String(purpose)));
        chooser.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&chooser, "publish", Qt::BlockingQueuedConnection);
    }
    ~DesktopPortalWindow() override
    {
        m_thread.quit();
        m_thread.wait();
        FakeFileChooser::withdraw();
        qunsetenv("XDG_CONFIG_HOME");
    }
    void SetUp() override
    {
        // The window reaches the portal on the bus this process made, or the test proves nothing.
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(portalName).value())
            << "the window's session bus is not the one the tests made";
        w.signIn(server);
    }
    QString downloads() const { return m_config.filePath(QStringLiteral("下载")); }
    QString pictures() const { return m_config.filePath(QStringLiteral("图片")); }
    bool ownPanelShown() { return w.findShownNamed(QStringLiteral("filePanelName")) != nullptr; }
    // The preview's download button once it can be pressed; nullptr before.
    QQuickItem* enabledDownload()
    {
        QQuickItem* download = w.findShownNamed(QStringLiteral("previewDownload"));
        return download && download->isEnabled() ? download : nullptr;
    }
    // Shows the preview of a file too large to show, which the portal is to save as `chosen`, and
    // returns its download button once it can be pressed; nullptr when it never can.
    QQuickItem* previewToDownload(const QString& chosen)
    {
        chooser.answer(QUrl::fromLocalFile(chosen).toString());
        server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/报告.zip", Reply::text(200, "report"));
        w.workspace().setPreview(WorkFile{.source = WorkFile::Personal{owner}, .path = QStringLiteral("报告.zip"), .size = WorkFile::previewLimit + 1});
        QQuickItem* download = nullptr;
        return waitUntil([&] { return (download = enabledDownload()) != nullptr; }) ? download : nullptr;
    }

    QTemporaryDir m_config;
    FakeFileChooser chooser;
    QThread m_thread;
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;
};

TEST_F(DesktopPortalWindow, ADownloadAsksThePortalWhereAndAnExistingFileIsStillAskedAbout)
{
    QTemporaryDir target;
    const QString chosen = target.filePath(QStringLiteral("季度报告.zip"));
    QQuickItem* download = previewToDownload(chosen);
    ASSERT_TRUE(download);
    w.click(download);
    ASSERT_TRUE(waitUntil([&] { return contents(chosen) == "report"; }));
    EXPECT_FALSE(ownPanelShown());
    ASSERT_EQ(chooser.questions().size(), 1);
    const FakeFileChooser::Question asked = chooser.questions().first();
    EXPECT_EQ(asked.method, QStringLiteral("SaveFile"));
    EXPECT_EQ(asked.options.value(QStringLiteral("current_name")).toString(), QStringLiteral("报告.zip"));
    EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(), downloads().toUtf8() + '\0');

    // The same file again: the application asks before replacing, and the portal's next question
    // starts where the last file went.
    ASSERT_TRUE(waitUntil([&] { return (download = enabledDownload()) != nullptr; }));
    w.click(download);
    QObject* question = w.window()->findChild<QObject*>(QStringLiteral("replaceQuestion"));
    ASSERT_TRUE(question);
    ASSERT_TRUE(waitUntil([&] { return question->property("opened").toBool(); }));
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("“季度报告.zip”已存在，要替换它吗？"));
    EXPECT_EQ(chooser.questions().last().options.value(QStringLiteral("current_folder")).toByteArray(), target.path().toUtf8() + '\0');
    QFile(chosen).remove();
    QFile edited(chosen);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("edited");
    edited.close();
    QQuickItem* cancel = w.findShownNamed(QStringLiteral("replaceCancel"));
    ASSERT_TRUE(cancel);
    w.click(cancel);
    ASSERT_TRUE(waitUntil([&] { return !question->property("opened").toBool(); }));
    QTest::qWait(200);
    EXPECT_EQ(contents(chosen), "edited");
}

TEST_F(DesktopPortalWindow, APhotoComesFromThePortalAndAFailingPortalLeavesTheOwnPanel)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QTemporaryDir album;
    const QString photo = album.filePath(QStringLiteral("海边.png"));
    ASSERT_TRUE(image.save(photo, "PNG"));
    w.workspace().openRoom(productGroup);
    Nembra::RoomTimeline* timeline = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        return timeline && timeline->roomID() == productGroup && timeline->composer() && w.find(QStringLiteral("attachMenu"));
    }));
    const auto choosePhoto = [&] {
        w.click(w.find(QStringLiteral("attachMenu")));
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (entry = w.findShown(QStringLiteral("照片图库"))) && entry->height() > 0; }));
        w.click(entry);
    };

    // The portal ends the question without an answer (no chooser behind it): the own panel opens.
    chooser.answer(QString(), 2);
    choosePhoto();
    ASSERT_TRUE(waitUntil([&] { return ownPanelShown(); }));
    EXPECT_EQ(w.findShownNamed(QStringLiteral("filePanelFolder"))->property("text").toString(), QDir::toNativeSeparators(pictures()));
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !ownPanelShown(); }));

    chooser.answer(QUrl::fromLocalFile(photo).toString());
    choosePhoto();
    ASSERT_TRUE(waitUntil([&] { return timeline->composer()->chipName() == QStringLiteral("图片.png"); }))
        << timeline->composer()->chipName().toStdString();
    EXPECT_FALSE(ownPanelShown());
    ASSERT_EQ(chooser.questions().size(), 2);
    const FakeFileChooser::Question asked = chooser.questions().last();
    EXPECT_EQ(asked.method, QStringLiteral("OpenFile"));
    EXPECT_EQ(asked.title, QStringLiteral("照片图库"));
    EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(), pictures().toUtf8() + '\0');
    EXPECT_EQ(asked.filtersSignature, QStringLiteral("a(sa(us))"));
    EXPECT_EQ(asked.filters, QStringLiteral("图片: *.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.tiff\n"));
    EXPECT_EQ(QSettings().value(Nembra::StartFolders::key(QLatin1String(Nembra::StartFolders::photos))).toString(), album.path());
}

// The longest time the event loop went without turning while it was watched: a window that waits on
// a call instead of its answer stops turning for that long.
class LongestPause {
public:
    LongestPause()
    {
        m_since.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_timer.start();
    }
    qint64 milliseconds() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QElapsedTimer m_since;
    QTimer m_timer;
    qint64 m_longest = 0;
};

struct PortalTiming {
    const char* name;
    // How long the portal takes to say whether it has a file chooser.
    int versionAfter;
    // Whether its chooser is then asked, or the application's own panel opens.
    bool asked;
};

// Named by its case, so that the test's name stays the same from one build to the next.
void PrintTo(const PortalTiming& timing, std::ostream* out)
{
    *out << timing.name;
}

class PortalAnswerTime : public DesktopPortalWindow, public ::testing::WithParamInterface<PortalTiming> {
protected:
    // Before the window signs in: the chat it opens makes the first chooser, which asks the portal.
    PortalAnswerTime() { chooser.answerVersionAfter(GetParam().versionAfter); }
};

// The portal is asked whether it has a chooser as the first panel is made (the chat's), without waiting
// on it. A download asked for before the answer opens its panel once the answer comes, or the own panel
// when none comes in time.
TEST_P(PortalAnswerTime, ADownloadAskedBeforeThePortalAnswersWaitsWithoutHoldingTheWindow)
{
    const PortalTiming timing = GetParam();
    QTemporaryDir target;
    const QString chosen = target.filePath(QStringLiteral("报告.zip"));
    QQuickItem* download = previewToDownload(chosen);
    ASSERT_TRUE(download);
    ASSERT_GT(chooser.versionAsked(), 0);
    const qint64 sinceAsked = QDateTime::currentMSecsSinceEpoch() - chooser.versionAsked();
    ASSERT_LT(sinceAsked, std::min(timing.versionAfter, Nembra::FilePanel::portalWait) - 300)
        << "the window took longer to show the preview than the portal to answer";

    const LongestPause pause;
    QElapsedTimer sinceClick;
    sinceClick.start();
    w.click(download);
    QTest::qWait(200);
    EXPECT_FALSE(ownPanelShown());
    EXPECT_TRUE(chooser.questions().isEmpty());
    if (timing.asked) {
        ASSERT_TRUE(waitUntil([&] { return contents(chosen) == "report"; }));
        EXPECT_FALSE(ownPanelShown());
        ASSERT_EQ(chooser.questions().size(), 1);
        EXPECT_EQ(chooser.questions().first().method, QStringLiteral("SaveFile"));
    } else {
        ASSERT_TRUE(waitUntil([&] { return ownPanelShown(); }));
        EXPECT_LT(sinceClick.elapsed(), Nembra::FilePanel::portalWait + 1000);
        EXPECT_EQ(w.findShownNamed(QStringLiteral("filePanelName"))->property("text").toString(), QStringLiteral("报告.zip"));
        EXPECT_TRUE(chooser.questions().isEmpty());
    }
    // Well below the portal's time: a window that waited on it would have stood still as long.
    EXPECT_LT(pause.milliseconds(), 800);
    w.screenshot(QString::fromLatin1(timing.name));
}

INSTANTIATE_TEST_SUITE_P(DesktopPortalWindow, PortalAnswerTime,
                         ::testing::Values(PortalTiming{"SlowPortal", 1600, true},
                                           PortalTiming{"HungPortal", Nembra::FilePanel::portalWait + 1500, false}),
                         [](const ::testing::TestParamInfo<PortalTiming>& info) { return std::string(info.param.name); });

} // namespace

#include "DesktopPortalWindowTests.moc"
