#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/HiddenTeardown.h"
#include "Nembra/App/LoginForm.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Library/Views/LockedPage.h"
#include "Nembra/Workspace/Workspace.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"
#include "tests/Support/ItemTree.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace NBAppTest {

namespace {

// Messages that Qt itself prints in the window tests and that no view here can avoid, by category and text,
// each with its reason.
struct AllowedWarning {
    QByteArrayView category;
    QLatin1StringView text;
};
constexpr AllowedWarning allowedWarnings[] = {
    // Qt WebEngine logs the console of the pages that the previews show under "js": their refused loads and
    // blocked requests are the page sandbox at work, which the preview tests provoke on purpose.
    {"js", QLatin1StringView("")},
};

bool fromQml(const QMessageLogContext& context, const QString& message)
{
    const QByteArrayView category(context.category ? context.category : "");
    return category == "qml" || category == "js" || category.startsWith("qt.qml") || category.startsWith("qt.quick")
        || message.contains(QLatin1StringView(".qml:")) || message.contains(QLatin1StringView("Binding loop"))
        || message.contains(QLatin1StringView("polish loop")) || message.contains(QLatin1StringView("Cannot read property"));
}

bool allowed(const QMessageLogContext& context, const QString& message)
{
    const QByteArrayView category(context.category ? context.category : "");
    return std::any_of(std::begin(allowedWarnings), std::end(allowedWarnings), [&](const AllowedWarning& a) {
        return a.category == category && message.contains(a.text);
    });
}

std::atomic<int> qmlWarningTotal{0};
QtMessageHandler previousHandler = nullptr;

// A warning of the QML engine or Qt Quick fails the test that is running: a view that warns has a fault.
void failOnQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml(context, message) && !allowed(context, message)) {
        ++qmlWarningTotal;
        if (::testing::UnitTest::GetInstance()->current_test_info())
            ADD_FAILURE() << "QML warning: " << message.toStdString();
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int qmlWarnings()
{
    return qmlWarningTotal;
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    previousHandler = qInstallMessageHandler(&failOnQmlWarnings);
    // The window tests run offscreen unless the run names another platform (xcb under Xvfb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    static int argc = 1;
    static char name[] = "test_Nembra_App";
    static char* argv[] = {name, nullptr};
    // Chromium, under the HTML viewer, starts as root (as CI runs the tests) only without its sandbox.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // No page a test opens reaches the network: every address but the loopback goes to a closed port.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=http://127.0.0.1:9");
    Nembra::LockedPage::prepareEngine();
    new QGuiApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
    QCoreApplication::setApplicationName(QStringLiteral("test_Nembra_App"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Nembra::NembraApp::prepareApplication();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

qsizetype requestsTo(const NBFixture::FixtureServer& server, QByteArrayView path)
{
    qsizetype count = 0;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.path == path)
            ++count;
    return count;
}

Window::Window(QStringList arguments)
{
    ensureApplication();
    QSettings().remove(QLatin1String(Nembra::LoginForm::addressKey));
    QSettings().remove(QLatin1String(NBCore::LocalServerTrust::pinStoreKey));
    QSettings().remove(QLatin1String(Nembra::NembraApp::squadCatalogueKey));
    m_output = std::tmpfile();
    m_app = std::make_unique<Nembra::NembraApp>(std::move(arguments),
                                                std::make_unique<Nembra::Workspace>(false), m_output);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_window = m_app->load(*m_engine);
    EXPECT_NE(m_window, nullptr);
    if (m_window) {
        resize(1160, 780);
        // Shortcuts and the application's focus need the window active: on xcb that takes the server's word.
        m_window->requestActivate();
        waitUntil([&] { return m_window->isActive(); }, std::chrono::seconds(5));
    }
}

Window::~Window()
{
    // Requests still in flight must end before their client goes: sign out, which stops the connection
    // after its current long poll, and let the last replies arrive.
    if (workspace().session()) {
        bool done = false;
        [](Nembra::Workspace& w, bool& done) -> QCoro::Task<> {
            co_await w.logout();
            done = true;
        }(workspace(), done);
        waitUntil([&] { return done; });
    }
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    // As the application does when it quits: its engine deletes the window at once.
    if (m_window)
        Nembra::HiddenTeardown::hideScene(m_window);
    m_engine.reset();
    m_app.reset();
    std::fclose(m_output);
}

void Window::resize(int width, int height)
{
    m_window->resize(width, height);
    // On xcb the window takes its size when the server confirms it, and its items a moment later.
    waitUntil([&] {
        const QQuickItem* content = m_window->contentItem();
        return m_window->width() == width && m_window->height() == height && content->width() == width
            && content->height() == height;
    });
    QCoreApplication::processEvents();
}

QQuickItem* Window::find(const QString& objectName) const
{
    // From the root item, so that popups on the overlay are found too.
    QQuickItem* root = m_window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return NBTest::findItem(root, objectName);
}

QQuickItem* Window::findShown(const QString& label) const
{
    QQuickItem* root = m_window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return findShownIn(root, label);
}

QQuickItem* Window::findShownNamed(const QString& objectName) const
{
    QQuickItem* root = m_window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(root))
        if (item->objectName() == objectName && shown(item))
            return item;
    return nullptr;
}

QQuickItem* findShownIn(QQuickItem* root, const QString& label)
{
    const std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
        if (!item->isVisible() || item->opacity() == 0)
            return nullptr;
        if (item->width() > 0 && item->height() > 0
            && (item->property("text").toString() == label || Window::accessibleName(item) == label))
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = walk(child))
                return found;
        return nullptr;
    };
    return walk(root);
}

QString Window::accessibleName(QQuickItem* item)
{
    QQmlContext* context = qmlContext(item);
    if (!context)
        return {};
    return QQmlProperty::read(item, QStringLiteral("Accessible.name"), context).toString();
}

QRectF Window::bounds(const QQuickItem* item) const
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool Window::shown(const QQuickItem* item)
{
    for (; item; item = item->parentItem())
        if (!item->isVisible())
            return false;
    return true;
}

void Window::nextFrame()
{
    bool framed = false;
    const QMetaObject::Connection frames =
        QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [&framed] { framed = true; });
    m_window->update();
    waitUntil([&] { return framed; }, std::chrono::seconds(2));
    QObject::disconnect(frames);
}

void Window::click(const QQuickItem* item)
{
    // Layouts place their items while a frame is prepared: a click aimed at an item shown since the last
    // frame can miss it on a busy machine.
    nextFrame();
    const QPointF centre = bounds(item).center();
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCoreApplication::processEvents();
}

void Window::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}

QString Window::screenshot(const QString& name)
{
    QCoreApplication::processEvents();
    const QImage image = m_window->grabWindow();
    // A run on another platform than offscreen keeps its pictures beside, under the platform's name.
    QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    if (const QString platform = QGuiApplication::platformName(); platform != u"offscreen")
        folder += u'/' + platform;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_EQ(image.size(), m_window->size() * m_window->devicePixelRatio());
    return path;
}

QByteArray Window::output() const
{
    std::fflush(m_output);
    std::rewind(m_output);
    QByteArray text;
    char buffer[512];
    while (const size_t read = std::fread(buffer, 1, sizeof buffer, m_output))
        text.append(buffer, qsizetype(read));
    return text;
}

void Window::signIn(const NBFixture::FixtureServer& server)
{
    Nembra::Workspace& w = workspace();
    w.login(server.origin(), server.origin(), QString::fromLatin1(NBFixture::DemoDeployment::user),
            QString::fromLatin1(NBFixture::DemoDeployment::password));
    // Generous: the sanitised build on a loaded machine takes many seconds to sign in and sync.
    constexpr std::chrono::seconds signInLimit(45);
    ASSERT_TRUE(waitUntil([&] { return w.session().has_value(); }, signInLimit)) << w.error().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return w.matrix().nextBatch.has_value() && w.profile().has_value(); }, signInLimit));
    ASSERT_TRUE(waitUntil([&] { return w.resourcesReady(); }, signInLimit));
    QCoreApplication::processEvents();
}

Nembra::RoomTimeline* Window::openRoom(const QString& room, const std::function<bool(Nembra::RoomTimeline&)>& ready)
{
    workspace().openRoom(room);
    Nembra::RoomTimeline* timeline = nullptr;
    const bool shown = waitUntil([&] {
        timeline = qobject_cast<Nembra::RoomTimeline*>(m_app->root()->timeline());
        return timeline && timeline->roomID() == room && workspace().hydrated().contains(room) &&
               find(QStringLiteral("timelineView")) && (!ready || ready(*timeline));
    });
    EXPECT_TRUE(shown) << "the room " << room.toStdString() << " did not show";
    QCoreApplication::processEvents();
    return shown ? timeline : nullptr;
}

} // namespace NBAppTest
