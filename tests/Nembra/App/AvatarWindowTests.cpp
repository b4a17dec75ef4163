// Avatars in the real window against the demo deployment: the room list's and the sidebar's pictures,
// avatars of 0 to 3 faces, the one request per picture shared by every face, and animation only while
// motion may play.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/Motion.h"
#include "Nembra/App/PortraitFace.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/ContextMeter/ContextControl.h"
#include "Nembra/Inbox/InboxTray.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/ItemTree.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::Motion;
using Nembra::Portrait;
using Nembra::PortraitFace;

namespace {


QList<PortraitFace*> facesIn(QQuickItem* root)
{
    return NBTest::itemsOf<PortraitFace>(root);
}

QList<PortraitFace*> facesOf(const Window& w)
{
    return facesIn(w.window()->contentItem());
}

Portrait agent(const QString& name)
{
    return Portrait{QStringLiteral("agent"), name, std::nullopt, false};
}

// Rows of avatars of 0 to 3 faces at two sizes, in a window of their own over the signed-in workspace.
const char* const rowsScene = R"(
            import QtQuick
            import QtQuick.Window
            import Nembra.App
            Window {
                id: gallery
                property var workspace
                property var rows: []
                width: 200; height: 60 * rows.length + 20
                color: AppPalette.surface
                visible: true
                Column {
                    x: 16; y: 16; spacing: 26
                    Repeater {
                        model: gallery.rows
                        Row {
                            required property var modelData
                            spacing: 30
                            Avatar { workspace: gallery.workspace; name: "bob"; pictures: modelData; size: 24 }
                            Avatar { workspace: gallery.workspace; name: "bob"; pictures: modelData; size: 34 }
                        }
                    }
                }
            })";

// The first row's pictures in an avatar beside a spinner, in a clipped list scrolled by `scrolledOut`.
const char* const listScene = R"(
            import QtQuick
            import QtQuick.Window
            import Nembra.App
            Window {
                id: gallery
                property var workspace
                property var rows: []
                property bool scrolledOut: false
                width: 200; height: 100
                visible: true
                Flickable {
                    anchors.fill: parent
                    clip: true
                    contentHeight: 2000
                    contentY: gallery.scrolledOut ? 1000 : 0
                    Avatar { x: 10; y: 10; workspace: gallery.workspace; name: "bob"; pictures: gallery.rows[0]; size: 34 }
                    Spinner { objectName: "spinner"; x: 60; y: 10; width: 16; height: 16 }
                }
            })";

class Gallery {
public:
    Gallery(Nembra::Workspace& workspace, const QList<QList<Portrait>>& rows, const char* scene = rowsScene)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(scene,
                          QUrl(QStringLiteral("qrc:/gallery.qml")));
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        QVariantList list;
        for (const QList<Portrait>& row : rows) {
            QVariantList keys;
            for (const Portrait& key : row)
                keys.append(QVariant::fromValue(key));
            list.append(QVariant(keys));
        }
        m_window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("workspace"), QVariant::fromValue<QObject*>(&workspace)},
                                                   {QStringLiteral("rows"), list}})));
        EXPECT_TRUE(m_window) << component.errorString().toStdString();
    }
    QQuickWindow* window() const { return m_window.get(); }
    QString screenshot(const QString& name)
    {
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + u'/' + name + QStringLiteral(".png");
        EXPECT_TRUE(m_window->grabWindow().save(path));
        return path;
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// Every face has its answer: a picture, or a remembered absence that leaves the initial.
bool settled(Window& w, const QList<PortraitFace*>& faces)
{
    return !faces.isEmpty() && std::all_of(faces.begin(), faces.end(), [&](PortraitFace* face) {
        return face->hasPicture() || w.workspace().portraits().holds(face->key().value<Portrait>());
    });
}

// The application as the window system would report it.
struct Focus final : Nembra::FocusState {
    ApplicationState applicationState() const override { return isActive ? ApplicationState::Active : ApplicationState::Inactive; }
    bool hasKeyWindow() const override { return isActive; }
    bool isActive = true;
};

} // namespace

TEST(AvatarWindow, RoomRowsAndTheSidebarShowTheirPicturesWithOneLoadEach)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn() && w.find(QStringLiteral("sidebar")); }));
    w.workspace().switchSection(Nembra::SectionID::Teams);
    // The team room's three agents, the growth leader, the sidebar's account and the invitation.
    ASSERT_TRUE(waitUntil([&] {
        int shown = 0;
        for (PortraitFace* face : facesOf(w))
            shown += face->hasPicture();
        return shown >= 5 && settled(w, facesOf(w));
    }, std::chrono::seconds(15)));
    w.screenshot(QStringLiteral("avatars-room-list"));

    // Every key was asked for once, however many faces show it.
    QHash<QByteArray, int> asked;
    for (const NBFixture::RecordedRequest& request : demo.server.requests()) {
        if (request.path.startsWith("/dashboard/api/nembra/avatars/"))
            ++asked[request.path];
    }
    EXPECT_FALSE(asked.isEmpty());
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(asked.value(QStringLiteral("/dashboard/api/nembra/avatars/agent/代码助手/").toUtf8()), 1);
}

TEST(AvatarWindow, AvatarsOfNoneToThreeFacesAtTwoSizes)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn(); }));
    const Portrait product = agent(QStringLiteral("产品负责人"));
    const Portrait coder = agent(QStringLiteral("代码助手"));
    const Portrait designer = agent(QStringLiteral("设计助手"));
    Gallery gallery(w.workspace(), {{}, {product}, {product, coder}, {product, coder, designer}});
    ASSERT_TRUE(gallery.window());
    const QList<PortraitFace*> faces = facesIn(gallery.window()->contentItem());
    ASSERT_EQ(faces.size(), 2 * (1 + 2 + 3));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(faces.begin(), faces.end(), [](PortraitFace* face) { return face->hasPicture(); });
    }));
    // Twelve faces of three keys, some also in the room list: one load each.
    for (const Portrait& key : {product, coder, designer}) {
        const QByteArray path = QStringLiteral("/dashboard/api/nembra/avatars/%1/%2/").arg(key.kind, key.name).toUtf8();
        EXPECT_EQ(requestsTo(demo.server, path), 1) << path.toStdString();
    }
    // In tree order: one face at 24 and at 34, two at 24 and at 34, three at 24 and at 34.
    EXPECT_EQ(faces.at(0)->width(), 24);
    EXPECT_EQ(faces.at(0)->strokeWidth(), 0);
    EXPECT_EQ(faces.at(1)->width(), 34);
    EXPECT_NEAR(faces.at(4)->width(), 20.74, 1e-9);
    EXPECT_NEAR(faces.at(4)->radius(), 5.8072, 1e-9);
    EXPECT_EQ(faces.at(4)->strokeWidth(), 1);
    gallery.screenshot(QStringLiteral("avatars-0-to-3-faces"));
}

// A row's data made afresh gives the avatar equal pictures: its faces stay and ask nothing again; a
// changed count makes or drops faces, without a warning from a face on its way out.
TEST(AvatarWindow, AnAvatarKeepsItsFacesThroughEqualPicturesAndFollowsACountThatChanges)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn(); }));
    const Portrait product = agent(QStringLiteral("产品负责人"));
    const Portrait coder = agent(QStringLiteral("代码助手"));
    const Portrait designer = agent(QStringLiteral("设计助手"));
    Gallery gallery(w.workspace(), {{product}});
    ASSERT_TRUE(gallery.window());
    PortraitFace* face = facesIn(gallery.window()->contentItem()).first();
    QQuickItem* avatar = face->parentItem();
    ASSERT_TRUE(waitUntil([&] { return face->hasPicture(); }));
    const QByteArray path = QStringLiteral("/dashboard/api/nembra/avatars/agent/产品负责人/").toUtf8();
    const qsizetype loads = requestsTo(demo.server, path);
    const auto show = [&](const QList<Portrait>& keys) {
        QVariantList list;
        for (const Portrait& key : keys)
            list.append(QVariant::fromValue(key));
        avatar->setProperty("pictures", list);
        QCoreApplication::processEvents();
        return facesIn(avatar);
    };

    QList<PortraitFace*> faces = show({product});
    ASSERT_EQ(faces.size(), 1);
    EXPECT_EQ(faces.first(), face);
    EXPECT_TRUE(face->hasPicture());
    EXPECT_EQ(requestsTo(demo.server, path), loads);

    faces = show({coder, product, designer});
    ASSERT_EQ(faces.size(), 3);
    EXPECT_EQ(faces.at(1)->key().value<Portrait>(), product);
    faces = show({designer});
    ASSERT_EQ(faces.size(), 1);
    EXPECT_EQ(faces.first()->key().value<Portrait>(), designer);
    EXPECT_EQ(faces.first()->width(), 24);
    EXPECT_TRUE(show({}).isEmpty());
}

namespace {

// A signed-in window whose picture cache runs on a clock that the test moves.
struct ClockedWindow {
    // Outlives the window, whose cache reads it.
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
    Demo demo;
    Window w;

    ClockedWindow()
    {
        w.signIn(demo.server);
        waitUntil([&] { return w.app().root()->signedIn(); });
        w.workspace().portraits().setClock(clock);
        // The room list's pictures were stamped by the system's clock.
        w.workspace().portraits().clear();
    }
};

} // namespace

TEST(AvatarWindow, AnAnimationRestsOnItsFirstFrameWhileMotionIsReducedOrTheApplicationInactive)
{
    ClockedWindow signedIn;
    auto& [clock, demo, w] = signedIn;
    ASSERT_TRUE(w.app().root()->signedIn());
    Focus focus;
    Motion& motion = Motion::instance();
    motion.setFocusState(&focus);
    Gallery gallery(w.workspace(), {{agent(QStringLiteral("代码助手"))}});
    ASSERT_TRUE(gallery.window());
    const QList<PortraitFace*> faces = facesIn(gallery.window()->contentItem());
    ASSERT_EQ(faces.size(), 2);
    PortraitFace* face = faces.first();
    ASSERT_TRUE(waitUntil([&] { return face->hasPicture(); }));

    // Four frames of 0.1 s: one clock at 42 ms (24 frames a second) draws them in turn.
    EXPECT_TRUE(face->animating());
    EXPECT_TRUE(motion.ticking());
    EXPECT_EQ(motion.interval(), 42);
    clock->advance(150);
    EXPECT_EQ(face->frameIndex(), 1);
    // The next tick of the frame clock draws that frame: the demo's second frame is orange.
    const auto shownColour = [&] {
        const QPoint at = face->mapToScene(QPointF(face->width() / 4, face->height() / 4)).toPoint();
        return gallery.window()->grabWindow().pixelColor(at);
    };
    const QColor second(0xE0833A);
    ASSERT_TRUE(waitUntil([&] {
        const QColor shown = shownColour();
        return std::abs(shown.red() - second.red()) + std::abs(shown.green() - second.green()) +
                   std::abs(shown.blue() - second.blue()) < 24;
    })) << shownColour().name().toStdString();

    motion.setReduced(true);
    EXPECT_FALSE(face->animating());
    EXPECT_FALSE(motion.ticking());
    EXPECT_EQ(face->frameIndex(), 0);
    gallery.screenshot(QStringLiteral("avatars-animation-reduced-motion"));
    motion.setReduced(false);

    focus.isActive = false;
    motion.refresh();
    EXPECT_FALSE(face->animating());
    EXPECT_FALSE(motion.ticking());
    EXPECT_EQ(face->frameIndex(), 0);
    gallery.screenshot(QStringLiteral("avatars-animation-inactive"));

    // Back on, the animation resumes where its own clock stands.
    focus.isActive = true;
    motion.refresh();
    EXPECT_TRUE(motion.ticking());
    clock->advance(100);
    EXPECT_EQ(face->frameIndex(), 2);
    motion.setFocusState(nullptr);
}

TEST(AvatarWindow, AnAnimationAndASpinnerOutOfSightCostNoFrames)
{
    ClockedWindow signedIn;
    auto& [clock, demo, w] = signedIn;
    ASSERT_TRUE(w.app().root()->signedIn());
    Focus focus;
    Motion& motion = Motion::instance();
    motion.setFocusState(&focus);
    Gallery gallery(w.workspace(), {{agent(QStringLiteral("代码助手"))}}, listScene);
    ASSERT_TRUE(gallery.window());
    const QList<PortraitFace*> faces = facesIn(gallery.window()->contentItem());
    ASSERT_EQ(faces.size(), 1);
    PortraitFace* face = faces.first();
    auto* spinner = gallery.window()->findChild<QQuickItem*>(QStringLiteral("spinner"));
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(waitUntil([&] { return face->hasPicture(); }));
    const auto playing = [&] { return face->animating() && motion.ticking() && spinner->property("running").toBool(); };
    const auto still = [&] { return !face->animating() && !motion.ticking() && !spinner->property("running").toBool(); };
    EXPECT_TRUE(waitUntil(playing));

    // Scrolled past, out of the list's clip; then back.
    gallery.window()->setProperty("scrolledOut", true);
    EXPECT_TRUE(waitUntil(still));
    gallery.window()->setProperty("scrolledOut", false);
    EXPECT_TRUE(waitUntil(playing));
    gallery.screenshot(QStringLiteral("avatars-animation-in-sight"));

    // The window hidden, then shown again.
    gallery.window()->hide();
    EXPECT_TRUE(waitUntil(still));
    gallery.window()->show();
    EXPECT_TRUE(waitUntil(playing));
    motion.setFocusState(nullptr);
}

// Faces of one member made at different moments (a bubble scrolled in later) ask again on their own
// rounds: the same picture loaded again keeps its phase, so that they show the same frame at once.
TEST(AvatarWindow, FacesOfOneAnimatedPictureStayInStepThroughTheirReloads)
{
    ClockedWindow signedIn;
    auto& [clock, demo, w] = signedIn;
    ASSERT_TRUE(w.app().root()->signedIn());
    Focus focus;
    Motion::instance().setFocusState(&focus);
    const QByteArray path = QStringLiteral("/dashboard/api/nembra/avatars/agent/代码助手/").toUtf8();
    const QList<QList<Portrait>> coder{{agent(QStringLiteral("代码助手"))}};
    Gallery first(w.workspace(), coder);
    ASSERT_TRUE(first.window());
    PortraitFace* early = facesIn(first.window()->contentItem()).first();
    ASSERT_TRUE(waitUntil([&] { return early->hasPicture(); }));
    clock->advance(30000);
    Gallery second(w.workspace(), coder);
    ASSERT_TRUE(second.window());
    PortraitFace* late = facesIn(second.window()->contentItem()).first();
    ASSERT_TRUE(waitUntil([&] { return late->hasPicture(); }));
    const qsizetype loads = requestsTo(demo.server, path);

    // The early face's round loads the picture again and shows it; the late one still shows the first load.
    int shown = 0;
    QObject::connect(early, &PortraitFace::pictureChanged, early, [&shown] { ++shown; });
    clock->advance(31050);
    ASSERT_TRUE(waitUntil([&] { return shown > 0 && early->hasPicture(); }));
    EXPECT_EQ(requestsTo(demo.server, path), loads + 1);
    for (int step = 0; step < 4; ++step) {
        EXPECT_TRUE(early->animating() && late->animating());
        EXPECT_EQ(early->frameIndex(), late->frameIndex()) << step;
        clock->advance(100);
    }
    Gallery third(w.workspace(), coder);
    ASSERT_TRUE(third.window());
    PortraitFace* scrolledIn = facesIn(third.window()->contentItem()).first();
    // It plays once its window is exposed, which the window system reports a moment after it shows.
    ASSERT_TRUE(waitUntil([&] { return scrolledIn->hasPicture() && scrolledIn->animating(); }));
    EXPECT_EQ(scrolledIn->frameIndex(), early->frameIndex());
    Motion::instance().setFocusState(nullptr);
}

TEST(AvatarWindow, AFaceAsksAgainEveryRoundAndSignOutDropsALoadInFlight)
{
    ClockedWindow signedIn;
    auto& [clock, demo, w] = signedIn;
    ASSERT_TRUE(w.app().root()->signedIn());
    const QByteArray path = QStringLiteral("/dashboard/api/nembra/avatars/agent/产品负责人/").toUtf8();
    Gallery gallery(w.workspace(), {{agent(QStringLiteral("产品负责人"))}});
    ASSERT_TRUE(gallery.window());
    PortraitFace* face = facesIn(gallery.window()->contentItem()).first();
    ASSERT_TRUE(waitUntil([&] { return face->hasPicture(); }));
    const qsizetype loaded = requestsTo(demo.server, path);

    // At 61 s the cache's entry has aged: the round loads afresh, and a changed picture shows.
    demo.server.reply("GET", path, NBFixture::Reply::json(404, "{}"));
    demo.server.reply("GET", "/dashboard/avatars/*", NBFixture::Reply::json(404, "{}"));
    clock->advance(61000);
    ASSERT_TRUE(waitUntil([&] { return !face->hasPicture(); }));
    EXPECT_EQ(requestsTo(demo.server, path), loaded + 1);

    // A load that is still running when the user signs out shows nothing.
    NBFixture::Reply held = NBFixture::Reply::json(404, "{}");
    held.held = true;
    demo.server.reply("GET", path, held);
    clock->advance(61000);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(demo.server, path) == loaded + 2; }));
    bool signedOut = false;
    [](Nembra::Workspace& workspace, bool& done) -> QCoro::Task<> {
        co_await workspace.logout();
        done = true;
    }(w.workspace(), signedOut);
    demo.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return signedOut; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(face->hasPicture());
    EXPECT_EQ(w.workspace().portraits().pictureCount(), 0);
}

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString coderID = QStringLiteral("@coder:nembra.local");

// The bubble in sight whose text contains `text`.
QQuickItem* bubbleOf(Window& w, const QString& text)
{
    auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    if (!timeline || !list)
        return nullptr;
    const Nembra::TimelineRows& rows = *timeline->rows();
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (!rows.data(rows.index(i), Nembra::TimelineRows::TextRole).toString().contains(text))
            continue;
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + rows.data(rows.index(i), Nembra::TimelineRows::KeyRole).toString());
        return bubble && w.bounds(list).contains(w.bounds(bubble)) ? bubble : nullptr;
    }
    return nullptr;
}

// The one face of the avatar with that object name in that bubble.
PortraitFace* bubbleFace(Window& w, const QString& text, const QString& avatar)
{
    QQuickItem* bubble = bubbleOf(w, text);
    QQuickItem* item = bubble ? bubble->findChild<QQuickItem*>(avatar) : nullptr;
    const QList<PortraitFace*> faces = item ? facesIn(item) : QList<PortraitFace*>();
    return faces.size() == 1 ? faces.first() : nullptr;
}

} // namespace

TEST(AvatarWindow, TheRoomViewShowsThePicturesOfTheRoomItsSendersTheUserAndAMentionedMember)
{
    Demo demo;
    Window w;
    w.resize(1160, 780);
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn() && w.workspace().matrix().rooms.contains(productGroup); }));

    // The coder has neither an upload nor a stock picture here: its faces keep the initial.
    const Portrait coder = w.workspace().portrait(coderID, w.workspace().matrix().rooms.value(productGroup));
    ASSERT_EQ(coder, agent(QStringLiteral("代码助手")));
    demo.server.reply("GET", QStringLiteral("/dashboard/api/nembra/avatars/agent/代码助手/").toUtf8(), NBFixture::Reply::json(404, "{}"));
    demo.server.reply("GET", ("/dashboard/avatars/" + coder.preset() + ".png").toUtf8(), NBFixture::Reply::json(404, "{}"));
    w.workspace().portraits().clear();
    w.workspace().openRoom(productGroup);
    ASSERT_TRUE(waitUntil([&] {
        auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        return timeline && timeline->roomID() == productGroup && w.find(QStringLiteral("timelineView"));
    }));
    auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());

    // The header: the team's leader and its two workers, the coder among them.
    const QVariantList pictures = timeline->pictures();
    ASSERT_EQ(pictures.size(), 3);
    const QList<PortraitFace*> header = facesIn(w.find(QStringLiteral("roomAvatar")));
    ASSERT_EQ(header.size(), 3);
    ASSERT_TRUE(waitUntil([&] { return settled(w, header); }, std::chrono::seconds(20)));
    for (PortraitFace* face : header)
        EXPECT_EQ(face->hasPicture(), face->key().value<Portrait>() != coder) << face->label().toStdString();

    // The sender's face of the newest message, from its row's key.
    const QString news = QStringLiteral("设计稿已更新");
    PortraitFace* lead = bubbleFace(w, news, QStringLiteral("senderAvatar"));
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->key().value<Portrait>(), agent(QStringLiteral("产品负责人")));
    ASSERT_TRUE(waitUntil([&] { return lead->hasPicture(); }, std::chrono::seconds(20)));
    w.screenshot(QStringLiteral("avatars-room-view"));

    // Its mention of the user opens the member's card with the user's own picture.
    QQuickItem* bubble = bubbleOf(w, news);
    QQuickItem* text = bubble ? bubble->findChild<QQuickItem*>(QStringLiteral("messageText")) : nullptr;
    ASSERT_TRUE(text);
    QPointF link;
    for (qreal x = 2; x < text->width() && link.isNull(); x += 2) {
        QString target;
        QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, target), Q_ARG(qreal, x), Q_ARG(qreal, 8.0));
        if (target.startsWith(QStringLiteral("nembra-mention://")))
            link = text->mapToScene(QPointF(x, 8));
    }
    ASSERT_FALSE(link.isNull());
    QTest::mouseClick(w.window(), Qt::LeftButton, {}, link.toPoint());
    QObject* card = bubble->findChild<QObject*>(QStringLiteral("memberCard"));
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->property("opened").toBool(); }));
    auto* content = card->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    const QList<PortraitFace*> member = facesIn(content);
    ASSERT_EQ(member.size(), 1);
    EXPECT_TRUE(member.first()->key().value<Portrait>().own);
    ASSERT_TRUE(waitUntil([&] { return member.first()->hasPicture(); }));
    w.screenshot(QStringLiteral("avatars-member-card"));
    // A press outside closes the card.
    w.click(w.find(QStringLiteral("timelineTitle")));
    ASSERT_TRUE(waitUntil([&] { return !card->property("opened").toBool(); }));

    // The user's own face beside their message.
    w.workspace().openRoom(QStringLiteral("!assistant:nembra.local"));
    PortraitFace* own = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        own = bubbleFace(w, QStringLiteral("下周一的评审会请大家准时参加。"), QStringLiteral("ownAvatar"));
        return own && own->hasPicture();
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(own->key().value<Portrait>().own);
    w.screenshot(QStringLiteral("avatars-own-face"));
}

TEST(AvatarWindow, InboxRowsAndMapCardsShowTheirSendersAndAgentsPictures)
{
    Demo demo;
    Window w;
    w.resize(1160, 780);
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn() && w.workspace().matrix().rooms.contains(productGroup); }));
    w.workspace().openRoom(productGroup);
    QQuickItem* bell = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bell = w.find(QStringLiteral("roomInbox"));
        return bell && Window::shown(bell);
    }));
    auto* tray = qobject_cast<Nembra::InboxTray*>(bell->property("tray").value<QObject*>());
    ASSERT_TRUE(tray);
    ASSERT_TRUE(waitUntil([&] { return !tray->entries().isEmpty(); }));
    w.click(bell);
    QQuickItem* rows = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        rows = w.find(QStringLiteral("inboxRows"));
        return rows && Window::shown(rows) && rows->height() > 0;
    }));
    // Each entry shows its sender's face, the one of the row's picture key.
    QList<PortraitFace*> inbox;
    for (const Nembra::InboxEntry& entry : tray->entries()) {
        QQuickItem* row = w.find(QStringLiteral("inboxEntry:") + entry.id());
        ASSERT_TRUE(row);
        const QList<PortraitFace*> faces = facesIn(row);
        ASSERT_EQ(faces.size(), 1);
        const NBCore::ChatRoom room = w.workspace().matrix().rooms.value(entry.room);
        EXPECT_EQ(faces.first()->key().value<Portrait>(), w.workspace().portrait(entry.message.sender(), room));
        inbox += faces;
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(inbox.begin(), inbox.end(), [](PortraitFace* face) { return face->hasPicture(); });
    }, std::chrono::seconds(20)));
    w.screenshot(QStringLiteral("avatars-inbox"));
    // A press outside closes the popover.
    w.click(w.find(QStringLiteral("timelineTitle")));

    // The map's cards of assigned work show the agent's face.
    w.workspace().switchSection(Nembra::SectionID::Work);
    const Nembra::WorkItemRecord* ios = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (const Nembra::WorkItemRecord& record : w.workspace().records())
            if (record.key() == u"app-ios")
                ios = &record;
        return ios != nullptr;
    }));
    w.workspace().openTask(*ios);
    w.workspace().editWork([](Nembra::WorkSelection& work) { work.tab = QStringLiteral("拓扑"); });
    QList<PortraitFace*> cards;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* map = w.find(QStringLiteral("taskMap"));
        cards = map ? facesIn(map) : QList<PortraitFace*>();
        return cards.size() >= 2 &&
               std::all_of(cards.begin(), cards.end(), [](PortraitFace* face) { return face->hasPicture(); });
    }, std::chrono::seconds(20)));
    for (PortraitFace* face : cards)
        EXPECT_EQ(face->key().value<Portrait>().kind, QStringLiteral("agent")) << face->label().toStdString();
    w.screenshot(QStringLiteral("avatars-map-cards"));
}

TEST(AvatarWindow, TheContextPanelShowsEachCoveredAgentsFaceSharedWithTheRoomHeader)
{
    Demo demo;
    Window w;
    w.resize(1160, 780);
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn() && w.workspace().matrix().rooms.contains(productGroup); }));
    w.workspace().openRoom(productGroup);
    QQuickItem* gauge = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        gauge = w.find(QStringLiteral("chat.context"));
        return gauge && Window::shown(gauge);
    }, std::chrono::seconds(20)));
    auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
    ASSERT_TRUE(timeline && timeline->composer());
    auto* control = qobject_cast<Nembra::ContextControl*>(timeline->composer()->contextControl());
    ASSERT_TRUE(control);
    w.click(gauge);
    QQuickItem* rows = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        rows = w.find(QStringLiteral("contextRows"));
        return rows && Window::shown(rows) && rows->height() > 0;
    }));

    // One face per covered agent, keyed as the room gives that agent's picture.
    const NBCore::ChatRoom room = w.workspace().matrix().rooms.value(productGroup);
    QList<Portrait> expected;
    for (const QString& agent : control->ids())
        expected.append(w.workspace().portrait(agent, room));
    ASSERT_GE(expected.size(), 2);
    const QList<PortraitFace*> faces = facesIn(rows);
    QList<Portrait> shown;
    for (PortraitFace* face : faces)
        shown.append(face->key().value<Portrait>());
    EXPECT_TRUE(std::is_permutation(shown.begin(), shown.end(), expected.begin(), expected.end()));
    ASSERT_TRUE(waitUntil([&] {
        return faces.size() == expected.size() &&
               std::all_of(faces.begin(), faces.end(), [](PortraitFace* face) { return face->hasPicture(); });
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(std::any_of(faces.begin(), faces.end(), [](PortraitFace* face) { return face->animating(); }));
    ASSERT_TRUE(waitUntil([&] { return control->values().size() == expected.size(); }));
    w.screenshot(QStringLiteral("avatars-context-rows"));

    // The header shows the same agents: each upload was asked for once.
    for (const Portrait& key : expected) {
        const QByteArray upload = QStringLiteral("/dashboard/api/nembra/avatars/%1/%2/").arg(key.kind, key.name).toUtf8();
        EXPECT_EQ(requestsTo(demo.server, upload), 1) << upload.toStdString();
    }
}
