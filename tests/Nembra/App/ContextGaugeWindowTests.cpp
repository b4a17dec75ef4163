/*
 * Drives the context gauge first in isolation, then inside the whole app. The first test hosts the
 * gauge in a small QML harness over a control it builds itself, with scripted server replies and a
 * fake clock, so each change of an agent's state happens when the test asks for it. The other two
 * sign in to the demo deployment and reach the control through the window or the composer. Since
 * requests and QML updates complete later, state is mostly awaited with waitUntil before it is
 * checked.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/ContextMeter/ContextControl.h"
#include "tests/Nembra/App/AppTestSupport.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/ItemTree.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::RecordedRequest;
using NBFixture::Reply;

namespace {

// Builds one context reply. The window is fixed at 100,000 tokens, so a used count of 64'000 reads
// as 64%.
Reply usage(const char* status, qint64 used)
{
    return Reply::json(200, QStringLiteral(R"({"status":"%1","used_tokens":%2,"window_tokens":100000})")
                                .arg(QLatin1String(status))
                                .arg(used)
                                .toUtf8());
}

} // namespace

// The gauge as the composer shows it, over a control of four agents in different states.
TEST(ContextGaugeWindow, RingPanelAndConfirmation)
{
    // The texts expected below are Chinese, so the locale is set before the window and the control
    // are built.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    NBAppTest::Window window;
    const QString ada = QStringLiteral("@ada:hs"), bob = QStringLiteral("@bob:hs"), cyd = QStringLiteral("@cyd:hs"),
                  dee = QStringLiteral("@dee:hs");
    // Ada compacts and finishes, Bob stays queued, Cyd compacts, Dee is busy.
    QHash<QString, QList<Reply>> scripts{
        {ada, {usage("compacting", 64'000), usage("ready", 64'000)}},
        {bob, {usage("queued", 41'000)}},
        {cyd, {usage("compacting", 22'000)}},
        {dee, {usage("busy", 12'000)}},
    };
    // Guards the scripts: answering a request can remove a reply from them, and two overlapping
    // requests must not take the same one.
    std::mutex mutex;
    NBFixture::FixtureServer server;
    server.route("GET", "/api/v1/chat/context", [&](const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        // The agent is recognised by its percent-encoded id in the request target: @ada:hs appears
        // there as %40ada%3Ahs. Comparing with the raw id would find nothing and end in the 404.
        const QString target = QString::fromUtf8(request.target);
        for (auto it = scripts.begin(); it != scripts.end(); ++it)
            if (target.contains(QString::fromUtf8(QUrl::toPercentEncoding(it.key()))))
                return it->size() > 1 ? it->takeFirst() : it->first();
        return Reply::json(404, "{}");
    });

    NBCore::APIClient api;
    const NBCore::AccountSession session(NBCore::ServerAddress(server.origin()), NBCore::ServerAddress(server.origin()),
                                         QStringLiteral("tok"), QStringLiteral("@alice:hs"));
    NBCore::ChatRoom room(QStringLiteral("!r:hs"));
    // Alice is the signed-in user and a member, but she is left out of the agents handed to the
    // control, so four usages are expected and not five.
    room.members = {{QStringLiteral("@alice:hs"), QStringLiteral("Alice")}, {ada, QStringLiteral("Ada")},
                    {bob, QStringLiteral("Bob")}, {cyd, QStringLiteral("Cyd")}, {dee, QStringLiteral("Dee")}};
    auto clock = std::make_shared<NBTest::FakeClock>();
    ContextControl control(api, session, room, {ada, bob, cyd, dee}, true, clock, ContextControl::Phase::Active);

    // The harness is built with the window's own engine, because its item is placed in that
    // window's scene.
    QQmlEngine* engine = qmlEngine(window.window()->contentItem());
    QQmlComponent component(engine);
    // The control is a required property, so creation fails unless it is given as an initial
    // property. The high z draws the harness above the window's own content.
    component.setData(R"(
        import QtQuick
        import Nembra.App
        import Nembra.ContextMeter
        Rectangle {
            required property QtObject control
            anchors.fill: parent
            z: 1000
            color: AppPalette.canvas
            ContextGauge {
                objectName: "gauge"
                control: parent.control
                x: 600
                y: 700
            }
        })", QUrl(QStringLiteral("qrc:/tests/ContextGaugeHarness.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QObject* made = component.createWithInitialProperties({{QStringLiteral("control"), QVariant::fromValue(&control)}});
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* harness = qobject_cast<QQuickItem*>(made);
    // A created item has no visual parent. Without this one it would not be drawn, and its anchors
    // would have nothing to fill.
    harness->setParentItem(window.window()->contentItem());

    control.setRuns({});
    // Wait for all four agents: band and hint summarise the group, and the hint names Ada because
    // her 64,000 tokens are the highest of the four usages.
    ASSERT_TRUE(NBAppTest::waitUntil([&] { return control.values().size() == 4; }));
    EXPECT_EQ(control.band(), int(NBCore::ContextBand::Yellow));
    EXPECT_EQ(control.hint(), QStringLiteral("Ada · 上下文用量 64K / 100K · 64%"));
    QQuickItem* trigger = window.find(QStringLiteral("chat.context"));
    ASSERT_TRUE(trigger);
    window.screenshot(QStringLiteral("context-ring-yellow-group"));

    // Ada's compaction finishes while the panel is shown: "已优化" under her name.
    window.click(trigger);
    // Time moves only after the panel is open and waits are pending on the fake clock; an earlier
    // advance would pass before they were registered. Ada's next request then gets her second
    // reply, "ready", which completes her compaction, while the other scripts keep repeating their
    // single reply.
    ASSERT_TRUE(NBAppTest::waitUntil([&] { return control.opened() && clock->pending() >= 2; }));
    clock->advance(2'000);
    ASSERT_TRUE(NBAppTest::waitUntil([&] { return control.completed(ada); }));
    QQuickItem* rows = window.find(QStringLiteral("contextRows"));
    ASSERT_TRUE(rows && NBAppTest::Window::shown(rows));
    EXPECT_EQ(control.footnote(), QString::fromUtf8(ContextControl::estimate));
    window.screenshot(QStringLiteral("context-panel-four-agents"));

    // Dee is busy: her wand asks to queue the compaction.
    control.act(dee);
    // The control asks for confirmation within the call itself, so this needs no waiting; the
    // button drawn for it does.
    ASSERT_TRUE(control.confirming());
    QQuickItem* confirm = window.find(QStringLiteral("contextConfirm"));
    ASSERT_TRUE(NBAppTest::waitUntil([&] { return confirm && NBAppTest::Window::shown(confirm); }));
    EXPECT_EQ(control.confirmTitle(), QStringLiteral("排队优化上下文？"));
    EXPECT_TRUE(control.confirmTiming().startsWith(QStringLiteral("本轮结束后开始。")));
    window.screenshot(QStringLiteral("context-confirm-busy"));
    // The count before the click is also the index of the first request after it, which is how the
    // compact request is picked out below. Its reply is registered before the click so that it can
    // be answered.
    const qsizetype before = server.requestCount();
    server.reply("POST", "/api/v1/chat/context/compact", usage("queued", 12'000));
    window.click(confirm);
    ASSERT_TRUE(NBAppTest::waitUntil([&] { return server.requestCount() > before; }));
    EXPECT_EQ(server.requests().at(before).path, "/api/v1/chat/context/compact");
    control.stop();
    // The visual parent does not own the item, so it is deleted here, while the control its
    // bindings read still exists.
    delete harness;
}

// In every assistant chat of the demo, the gauge settles to the assistants' usage once the panel opens.
TEST(ContextGaugeWindow, TheAssistantsGaugesSettleInTheDemo)
{
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment demo{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    NBAppTest::Window w;
    w.resize(1200, 820);
    w.signIn(server);
    // The ids are gathered first, so that the loop does not depend on the conversation list while
    // it opens rooms.
    QStringList rooms;
    for (const Nembra::Conversation& entry : w.workspace().conversations())
        rooms.append(entry.id);
    for (const QString& room : rooms) {
        SCOPED_TRACE(room.toStdString());
        w.workspace().openRoom(room);
        QQuickItem* trigger = nullptr;
        // A room that shows no gauge within three seconds is skipped, not failed.
        if (!NBAppTest::waitUntil([&] {
                trigger = w.find(QStringLiteral("chat.context"));
                return trigger && NBAppTest::Window::shown(trigger);
            }, std::chrono::seconds(3)))
            continue;
        auto* control = qobject_cast<ContextControl*>(trigger->parentItem()->property("control").value<QObject*>());
        ASSERT_TRUE(control);
        w.click(trigger);
        const auto settled = [&] {
            const QAbstractItemModel* rows = control->rows();
            // No rows yet means not settled; otherwise the loop below would find no progress row
            // and pass before any usage arrived.
            if (rows->rowCount() == 0)
                return false;
            for (int i = 0; i < rows->rowCount(); ++i)
                if (rows->data(rows->index(i, 0), ContextRows::ActionRole).toInt() == int(ContextRows::Action::Progress))
                    return false;
            return true;
        };
        // A failed expectation does not end the test, so the remaining rooms are still tried; the
        // message lists the context requests made.
        EXPECT_TRUE(NBAppTest::waitUntil(settled)) << NBAppTest::requestsTo(server, "/api/v1/chat/context");
        w.nextFrame();
        // The name keeps the id's part between "!" and ":", so !product-group:nembra.local gives
        // context-gauge-product-group. The copy is needed because remove changes the string in
        // place.
        w.screenshot(QStringLiteral("context-gauge-") + QString(room).remove(u'!').section(u':', 0, 0));
        w.key(Qt::Key_Escape);
        // Off the gauge, whose tooltip would otherwise wait to open over the next room.
        QTest::mouseMove(w.window(), QPoint(2, 2));
    }
}

// The gauge follows the room: a renamed agent goes by its new name in the same gauge, and a room that
// becomes encrypted loses its gauge though nobody joined or left.
TEST(ContextGaugeWindow, TheGaugeFollowsARenameAndAnEncryptionOfTheRoom)
{
    const QString room = QStringLiteral("!product-group:nembra.local");
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment demo{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    NBAppTest::Window w;
    w.resize(1200, 820);
    w.signIn(server);
    w.workspace().openRoom(room);
    // Becomes null by itself if the composer is destroyed during the test.
    QPointer<ComposerModel> composer;
    ASSERT_TRUE(NBAppTest::waitUntil([&] {
        auto* timeline = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
        // Right after opening, the root may still hold no timeline or another room's, so the
        // composer is taken only once the room id matches.
        composer = timeline && timeline->roomID() == room ? timeline->composer() : nullptr;
        return composer && composer->contextControl() && NBAppTest::Window::shown(w.find(QStringLiteral("chat.context")));
    }));
    auto* control = qobject_cast<ContextControl*>(composer->contextControl());
    const QString agent = control->ids().first();
    // The agent is already a member, so the insert replaces its name and leaves the membership as
    // it was.
    w.workspace().editMatrix([&](NBCore::MatrixState& state) { state.rooms[room].members.insert(agent, QStringLiteral("改名助手")); });
    EXPECT_TRUE(NBAppTest::waitUntil([&] { return control->name(agent) == QStringLiteral("改名助手"); }));
    // Compares pointers: the rename must reach the existing control, not bring a new one.
    EXPECT_EQ(composer->contextControl(), control) << "the same gauge";

    w.workspace().editMatrix([&](NBCore::MatrixState& state) { state.rooms[room].encrypted = true; });
    EXPECT_TRUE(NBAppTest::waitUntil([&] { return composer->contextControl() == nullptr; }));
    // The model dropping its control and the item leaving the scene are separate steps, so each is
    // awaited.
    EXPECT_TRUE(NBAppTest::waitUntil([&] { return !NBTest::findShownItem(w.window()->contentItem(), QStringLiteral("chat.context")); }));
}
