#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoSeed.h"
#include "Nembra/Library/StartFolders.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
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

using namespace NBAppTest;
using Nembra::WorkFile;
using NBFixture::Reply;

namespace {

const QString owner = QStringLiteral("林晓");
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

// A session bus of the test's own, named in the environment before the window first reaches for one.
class PrivateSessionBus {
public:
    // Writes the configuration, starts the daemon and takes the first line it prints as the
    // address. The old address is kept so that the destructor can put it back.
    PrivateSessionBus()
    {
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        // The daemon makes its socket inside the temporary folder, which is declared before the
        // process and so outlives it. Owning any name is allowed because the chooser takes the
        // portal's own.
        config.write("<busconfig><type>session</type><listen>unix:dir=" + m_folder.path().toUtf8()
                     + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        config.close();
        // Without forking, the daemon stays the child that kill() reaches. The address goes to
        // descriptor 1, standard output, where readLine() finds it.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                        QStringLiteral("--print-address=1")});
        EXPECT_TRUE(m_daemon.waitForStarted());
        EXPECT_TRUE(m_daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(m_daemon.readLine().trimmed());
        m_saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        // A null value means the variable was not set at all, which differs from set but empty, so
        // it is removed again instead of being written back.
        m_saved.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QString address;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_saved;
};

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

    // Keeps the address and no more; the connection is made in publish(), once the object lives in
    // its own thread.
    explicit FakeFileChooser(const QString& address) : m_address(address) {}
    uint version() const { return 3; }

    // The answer stays in force for all later questions until it is replaced, so a test that asks
    // twice for the same file sets it once.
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
        // A connection of its own, apart from the session bus the window uses. The object is
        // registered before the name, so a caller that sees the name finds the object behind it.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fakePortal"));
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        bus.registerService(portalName);
    }
    // Qt fills in the trailing message itself; it is not part of the D-Bus signature. The call
    // returns a request path at once, and the user's choice follows later as a signal on that
    // path.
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
        // The portal builds the request path from the caller and its token, so the caller can
        // listen before it asks. A caller ":1.42" with the token "t1" gives ".../request/1_42/t1".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, options.value(QStringLiteral("handle_token")).toString());
        const QMutexLocker lock(&m_mutex);
        const QVariant filters = options.value(QStringLiteral("filters"));
        Question question{method, title, options, {}, {}};
        if (filters.canConvert<QDBusArgument>()) {
            const QDBusArgument in = filters.value<QDBusArgument>();
            // The signature describes what lies at the current position, so it is read before the
            // array is entered. The begin and end calls below must mirror the nesting exactly, or
            // the reads go out of step.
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
                    // Kind 0 is a file pattern. Another kind becomes a question mark, which makes
                    // the comparison of the filters fail visibly.
                    globs.append(kind == 0 ? pattern : QStringLiteral("?"));
                }
                in.endArray();
                in.endStructure();
                question.filters += name + QStringLiteral(": ") + globs.join(QLatin1Char(' ')) + QLatin1Char('\n');
            }
            in.endArray();
        }
        m_questions.append(question);
        // Copied while the lock is held: the question gets the answer in force when it was asked,
        // even if the test sets another within the next 50 ms.
        const QString uri = m_uri;
        const uint response = m_response;
        // The delay lets the method's return reach the caller before the signal does. The timer
        // runs in the chooser's thread, so the window may block meanwhile.
        QTimer::singleShot(50, this, [request, uri, response] {
            QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("uris"), QStringList{uri}}};
            QDBusConnection(QStringLiteral("fakePortal")).send(signal);
        });
        return QDBusObjectPath(request);
    }

    QString m_address;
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

// The bus is declared before the chooser, which needs its address, and before the window, which is
// built last and destroyed first. The constructor's body runs after all of them and still comes
// before sign-in.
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
        // A folder remembered from an earlier run would take the place of the standard ones that
        // the tests expect.
        for (const char* purpose : {Nembra::StartFolders::photos, Nembra::StartFolders::download})
            QSettings().remove(Nembra::StartFolders::key(QLatin1String(purpose)));
        chooser.moveToThread(&m_thread);
        m_thread.start();
        // Blocks until the name is on the bus, so SetUp() can check for it straight away. Such a
        // call must come from another thread than the object's own, or it would wait for itself.
        QMetaObject::invokeMethod(&chooser, "publish", Qt::BlockingQueuedConnection);
    }
    ~DesktopPortalWindow() override
    {
        // The thread has to be finished before the members go, since the chooser must not be
        // destroyed while its thread could still be serving a call.
        m_thread.quit();
        m_thread.wait();
        qunsetenv("XDG_CONFIG_HOME");
    }
    void SetUp() override
    {
        // The window reaches the portal on the bus this test made, or the test proves nothing.
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(portalName).value())
            << "the process's session bus was made before this test: run it alone";
        w.signIn(server);
    }
    QString downloads() const { return m_config.filePath(QStringLiteral("下载")); }
    QString pictures() const { return m_config.filePath(QStringLiteral("图片")); }
    bool ownPanelShown() { return w.findShownNamed(QStringLiteral("filePanelName")) != nullptr; }

    QTemporaryDir m_config;
    PrivateSessionBus bus;
    FakeFileChooser chooser{bus.address};
    QThread m_thread;
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;
};

TEST_F(DesktopPortalWindow, ADownloadAsksThePortalWhereAndAnExistingFileIsStillAskedAbout)
{
    QTemporaryDir target;
    const QString chosen = target.filePath(QStringLiteral("季度报告.zip"));
    chooser.answer(QUrl::fromLocalFile(chosen).toString());
    server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/报告.zip", Reply::text(200, "report"));
    // One byte over the preview limit, so the file is offered for download instead of being read
    // for display.
    w.workspace().setPreview(WorkFile{.source = WorkFile::Personal{owner}, .path = QStringLiteral("报告.zip"), .size = WorkFile::previewLimit + 1});
    QQuickItem* download = nullptr;
    const auto downloadEnabled = [&] { return (download = w.findShownNamed(QStringLiteral("previewDownload"))) && download->isEnabled(); };
    ASSERT_TRUE(waitUntil(downloadEnabled));
    w.click(download);
    ASSERT_TRUE(waitUntil([&] { return contents(chosen) == "report"; }));
    EXPECT_FALSE(ownPanelShown());
    ASSERT_EQ(chooser.questions().size(), 1);
    const FakeFileChooser::Question asked = chooser.questions().first();
    EXPECT_EQ(asked.method, QStringLiteral("SaveFile"));
    EXPECT_EQ(asked.options.value(QStringLiteral("current_name")).toString(), QStringLiteral("报告.zip"));
    // The portal takes the folder as bytes with a closing zero, not as a string.
    EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(), downloads().toUtf8() + '\0');

    // The same file again: the application asks before replacing, and the portal's next question
    // starts where the last file went.
    ASSERT_TRUE(waitUntil(downloadEnabled));
    // The chooser gives the same path again, and the file is there now, so the application has to
    // ask before replacing it.
    w.click(download);
    QObject* question = w.window()->findChild<QObject*>(QStringLiteral("replaceQuestion"));
    ASSERT_TRUE(question);
    ASSERT_TRUE(waitUntil([&] { return question->property("opened").toBool(); }));
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("“季度报告.zip”已存在，要替换它吗？"));
    EXPECT_EQ(chooser.questions().last().options.value(QStringLiteral("current_folder")).toByteArray(), target.path().toUtf8() + '\0');
    // The content is changed while the question is open. A save in spite of the cancel would write
    // "report" again, and only different content makes that visible.
    QFile(chosen).remove();
    QFile edited(chosen);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("edited");
    edited.close();
    QQuickItem* cancel = w.findShownNamed(QStringLiteral("replaceCancel"));
    ASSERT_TRUE(cancel);
    w.click(cancel);
    ASSERT_TRUE(waitUntil([&] { return !question->property("opened").toBool(); }));
    // Gives a late write time to happen; checked at once, the file would look untouched in either
    // case.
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
    // The ASSERT inside returns from the lambda alone, so the waits after each call are what stop
    // the test if the entry is missing.
    const auto choosePhoto = [&] {
        w.click(w.find(QStringLiteral("attachMenu")));
        QQuickItem* entry = nullptr;
        // An entry of no height has not been laid out yet, and a click on it would miss.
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
    // The portal was asked both times: its failure on the first attempt does not make the window
    // give up on it for the second.
    ASSERT_EQ(chooser.questions().size(), 2);
    const FakeFileChooser::Question asked = chooser.questions().last();
    EXPECT_EQ(asked.method, QStringLiteral("OpenFile"));
    EXPECT_EQ(asked.title, QStringLiteral("照片图库"));
    // Still the pictures folder, since the cancelled panel chose nothing that could be remembered.
    EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(), pictures().toUtf8() + '\0');
    EXPECT_EQ(asked.filtersSignature, QStringLiteral("a(sa(us))"));
    EXPECT_EQ(asked.filters, QStringLiteral("图片: *.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.tiff\n"));
    EXPECT_EQ(QSettings().value(Nembra::StartFolders::key(QLatin1String(Nembra::StartFolders::photos))).toString(), album.path());
}

} // namespace

#include "DesktopPortalWindowTests.moc"
