// Avatars on screen, headless (offscreen, software Qt Quick) against the fixture server: the processor
// time that 20 animated faces cost while they play.
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/Pictures.h"
#include "Nembra/App/IconProvider.h"
#include "Nembra/App/Motion.h"
#include "Nembra/App/NembraApp.h"
#include "Nembra/App/PortraitFace.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"
#include "tests/Support/ItemTree.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

void qml_register_types_Nembra_App();

namespace {

using namespace Nembra;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until then, asleep while nothing is due.
void pump(QDeadlineTimer until)
{
    QEventLoop loop;
    QTimer::singleShot(std::max<qint64>(0, until.remainingTime()), &loop, &QEventLoop::quit);
    loop.exec();
}

// The application is in front, as the window system would say of a window the user looks at.
struct InFront final : FocusState {
    ApplicationState applicationState() const override { return ApplicationState::Active; }
    bool hasKeyWindow() const override { return true; }
};

struct Application {
    Application()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        // The reduced-motion preference is written; not into the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, runtime.path());
        NembraApp::prepareApplication();
        qml_register_types_Nembra_App();
        engine.addImageProvider(QLatin1String(IconProvider::providerName), new IconProvider);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        Motion::instance().setFocusState(&focus);
        Motion::instance().setReduced(false);
    }
    ~Application() { Motion::instance().setFocusState(nullptr); }
    QTemporaryDir runtime;
    int argc = 1;
    char name[21] = "bench_PortraitFaces";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    QQmlEngine engine;
    InFront focus;
};

// Never destroyed, as the other view benchmarks' application: Qt's clean-up after static destruction began
// crashed the process once its figures were out.
Application& application()
{
    static Application* instance = new Application;
    return *instance;
}

// A signed-in workspace whose controller is the fixture server, which answers every agent's upload
// with `picture` and counts the requests.
struct Deployment {
    explicit Deployment(QByteArray picture)
    {
        server.route("GET", "/dashboard/api/nembra/avatars/*", [picture](const NBFixture::RecordedRequest&) {
            return NBFixture::Reply::text(200, picture, "image/png");
        });
        const NBCore::ServerAddress address(server.origin());
        WorkspaceProbe::setSignedSession(
            workspace, Nembra::LoginSession{NBCore::AccountSession(address, address, QStringLiteral("t"), QStringLiteral("@me:hs.test")),
                        std::nullopt});
    }
    qsizetype loads() const
    {
        return server.requestCount("/dashboard/api/nembra/avatars/");
    }

    NBFixture::FixtureServer server;
    Workspace workspace{false};
};

std::unique_ptr<QQuickWindow> window(const QByteArray& qml, const QVariantMap& properties)
{
    QQmlComponent component(&application().engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
    std::unique_ptr<QQuickWindow> made(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
    if (!made)
        qFatal("%s", qPrintable(component.errorString()));
    return made;
}

// 20 faces of 34 points playing a 12-frame GIF on the shared frame clock, for two seconds of the event
// loop; the share of one core is the processor time over the wall time, less that of the same window
// while motion is reduced.
void TwentyAnimatedFaces(benchmark::State& state)
{
    application();
    QList<NBFixture::Pictures::Frame> frames;
    for (int i = 0; i < 12; ++i)
        frames.append({QColor::fromHsv(i * 30, 180, 220), 8});
    Deployment deployment(NBFixture::Pictures::gif(QSize(96, 96), frames));
    QVariantList keys;
    for (int i = 0; i < 20; ++i)
        keys.append(QVariant(QVariantList{QVariant::fromValue(Portrait{QStringLiteral("agent"), QStringLiteral("agent-%1").arg(i)})}));
    std::unique_ptr<QQuickWindow> shown = window(R"(
        import QtQuick
        import QtQuick.Window
        import Nembra.App
        Window {
            id: root
            property var workspace
            property var keys
            width: 480; height: 200; visible: true
            color: AppPalette.surface
            Flow {
                anchors.fill: parent; anchors.margins: 12; spacing: 10
                Repeater {
                    model: root.keys
                    Avatar { required property var modelData; workspace: root.workspace; name: "agent"; pictures: modelData }
                }
            }
        })", {{QStringLiteral("workspace"), QVariant::fromValue<QObject*>(&deployment.workspace)},
              {QStringLiteral("keys"), keys}});
    const QList<PortraitFace*> faces = NBTest::itemsOf<PortraitFace>(shown->contentItem());
    QDeadlineTimer loaded(30'000);
    while (!loaded.hasExpired() &&
           !std::all_of(faces.begin(), faces.end(), [](PortraitFace* face) { return face->animating(); }))
        pump(QDeadlineTimer(50));
    if (faces.size() != 20 || !Motion::instance().ticking()) {
        state.SkipWithError("the faces do not play");
        return;
    }
    const auto share = [](int milliseconds) {
        const double cpu = processSeconds();
        QElapsedTimer wall;
        wall.start();
        pump(QDeadlineTimer(milliseconds));
        return (processSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    };
    double playing = 0;
    double still = 0;
    for (auto _ : state) {
        playing = share(2000);
        Motion::instance().setReduced(true);
        still = share(2000);
        Motion::instance().setReduced(false);
    }
    state.counters["core_percent"] = (playing - still) * 100;
    state.counters["playing_percent"] = playing * 100;
    state.counters["still_percent"] = still * 100;
}
BENCHMARK(TwentyAnimatedFaces)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
