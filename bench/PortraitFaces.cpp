// Avatars on screen, headless (offscreen, software Qt Quick) against the fixture server: the room list of
// 200 team rooms, whose pictures are 300 distinct keys, scrolled from top to bottom one frame at a time
// (each key is loaded exactly once), and the processor time that 20 animated faces cost while they play.
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/Pictures.h"
#include "Nembra/App/IconProvider.h"
#include "Nembra/App/Motion.h"
#include "Nembra/App/NembraApp.h"
#include "Nembra/App/PortraitFace.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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

namespace Nembra {

// The benchmark's way to the directory setters, as the resource refresh writes them.
class WorkspaceProbe {
public:
    static void setTeams(Workspace& w, QList<NBCore::JSONObject> rows) { w.setTeams(std::move(rows)); }
    static void setSignedSession(Workspace& w, LoginSession session) { w.setSignedSession(std::move(session)); }
};

} // namespace Nembra

namespace {

using namespace Nembra;
using NBCore::JSONObject;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void pump(QDeadlineTimer until)
{
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(1, until.remainingTime())));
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

Application& application()
{
    static Application instance;
    return instance;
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
            workspace, {NBCore::AccountSession(address, address, QStringLiteral("t"), QStringLiteral("@me:hs.test")),
                        std::nullopt});
    }
    qsizetype loads() const
    {
        qsizetype count = 0;
        for (const NBFixture::RecordedRequest& request : server.requests())
            count += request.path.startsWith("/dashboard/api/nembra/avatars/");
        return count;
    }

    NBFixture::FixtureServer server;
    Workspace workspace{false};
};

QList<PortraitFace*> facesIn(QQuickItem* item)
{
    QList<PortraitFace*> faces;
    if (auto* face = qobject_cast<PortraitFace*>(item))
        faces.append(face);
    for (QQuickItem* child : item->childItems())
        faces += facesIn(child);
    return faces;
}

std::unique_ptr<QQuickWindow> window(const QByteArray& qml, const QVariantMap& properties)
{
    QQmlComponent component(&application().engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
    std::unique_ptr<QQuickWindow> made(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
    if (!made)
        qFatal("%s", qPrintable(component.errorString()));
    return made;
}

// 100 teams: the leader's chat shows the leader, the team room the leader and two workers.
void seedTeams(Workspace& workspace)
{
    NBCore::MatrixState matrix;
    QList<JSONObject> teams;
    for (int i = 0; i < 100; ++i) {
        const QString lead = QStringLiteral("!lead%1:hs.test").arg(i);
        const QString group = QStringLiteral("!group%1:hs.test").arg(i);
        teams.append(JSONObject{{QStringLiteral("name"), QStringLiteral("team-%1").arg(i)},
                                {QStringLiteral("teamName"), QStringLiteral("团队 %1").arg(i)},
                                {QStringLiteral("leaderDMRoomID"), lead},
                                {QStringLiteral("teamRoomID"), group},
                                {QStringLiteral("leaderName"), QStringLiteral("leader-%1").arg(i)},
                                {QStringLiteral("workerNames"),
                                 NBCore::JSONArray{QStringLiteral("worker-%1-a").arg(i), QStringLiteral("worker-%1-b").arg(i)}}});
        for (const QString& id : {lead, group}) {
            NBCore::ChatRoom room(id);
            room.members.insert(QStringLiteral("@me:hs.test"), QStringLiteral("我"));
            matrix.rooms.insert(id, room);
        }
    }
    workspace.setMatrix(matrix);
    WorkspaceProbe::setTeams(workspace, teams);
    workspace.switchSection(SectionID::Teams);
}

// One frame per step of 52 points, about a row: the time of every frame on the way down, then the
// loads once they have all answered.
void RoomListScrolledTopToBottom(benchmark::State& state)
{
    application();
    const QByteArray picture = NBFixture::Pictures::png(QSize(96, 96), QColor(0x3C8DDE));
    qsizetype frames = 0;
    qsizetype loads = 0;
    qsizetype rows = 0;
    double slowest = 0;
    double drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Deployment deployment(picture);
        seedTeams(deployment.workspace);
        RoomList list(&deployment.workspace, false);
        rows = list.rowCount();
        std::unique_ptr<QQuickWindow> shown = window(R"(
            import QtQuick
            import QtQuick.Window
            import Nembra.App
            Window {
                id: root
                property var list
                width: 320; height: 780; visible: true
                color: AppPalette.surface
                RoomListView { anchors.fill: parent; list: root.list }
            })", {{QStringLiteral("list"), QVariant::fromValue<QObject*>(&list)}});
        QQuickItem* rowsView = shown->contentItem()->findChild<QQuickItem*>(QStringLiteral("roomRows"));
        pump(QDeadlineTimer(200));
        state.ResumeTiming();

        frames = 0;
        QElapsedTimer scroll;
        scroll.start();
        for (qreal y = 0;; y += 52) {
            const qreal bottom = rowsView->property("contentHeight").toReal() - rowsView->height();
            rowsView->setProperty("contentY", std::min(y, bottom));
            QElapsedTimer frame;
            frame.start();
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(shown->grabWindow());
            slowest = std::max(slowest, double(frame.nsecsElapsed()) / 1e6);
            ++frames;
            if (y >= bottom)
                break;
        }
        drawn = double(scroll.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired() && deployment.loads() < 300)
            pump(QDeadlineTimer(50));
        // Anything more would come now.
        pump(QDeadlineTimer(500));
        loads = deployment.loads();
        state.ResumeTiming();
    }
    if (loads != 300)
        state.SkipWithError(qPrintable(QStringLiteral("%1 loads instead of 300").arg(loads)));
    state.counters["rows"] = double(rows);
    state.counters["frames"] = double(frames);
    state.counters["loads"] = double(loads);
    state.counters["mean_frame_ms"] = drawn / double(frames);
    state.counters["slowest_frame_ms"] = slowest;
}
BENCHMARK(RoomListScrolledTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    const QList<PortraitFace*> faces = facesIn(shown->contentItem());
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
