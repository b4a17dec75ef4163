// The room list's view over many teams, scrolled with the mouse wheel as a user scrolls it.
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Nembra/App/TeamRoomList.h"

#include "FixtureDeployment/DemoSeed.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>

#include "tests/Support/ItemTree.h"

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// Three notches of a mouse wheel; views tell a wheel's speed by the times of its events.
void wheelDown(QQuickWindow& window, QPointF at)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    QWheelEvent event(at, window.mapToGlobal(at), {}, QPoint(0, -120 * 3), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setTimestamp(ulong(clock.elapsed()));
    QCoreApplication::sendEvent(&window, &event);
}

// Rows that scroll out wait for the rooms that scroll in: the one that had the keys gives them back to the
// list, so that another room's row neither shows the focus nor takes Space.
TEST(RoomListWindow, ARowFocusedAndScrolledOutLeavesNoOtherRoomsRowFocused)
{
    ensureApplication();
    TeamRoomList rooms(40, QSize(320, 480));
    QQuickItem* rows = rooms.rows();
    ASSERT_NE(rows, nullptr);
    QQuickItem* first = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (first = findShownIn(rows, QStringLiteral("团队 0"))); }));
    first->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->hasActiveFocus());

    // The wheel over the list, a turn whenever the list has come to rest, until the last room's row shows
    // whole.
    const QPointF at = rows->mapToScene(QPointF(rows->width() / 2, rows->height() / 2));
    const auto lastShown = [&] {
        const QQuickItem* last = findShownIn(rows, QStringLiteral("团队 39"));
        return last && last->mapRectToItem(rows, QRectF(0, 0, last->width(), last->height())).bottom() <= rows->height() + 0.5;
    };
    ASSERT_TRUE(waitUntil([&] {
        if (rows->property("moving").toBool())
            return false;
        if (lastShown())
            return true;
        wheelDown(rooms.view, at);
        return false;
    })) << "at " << rows->property("contentY").toDouble() << " of " << rows->property("contentHeight").toDouble();
    QQuickItem* focused = rooms.view.activeFocusItem();
    EXPECT_EQ(focused, rows) << (focused ? Window::accessibleName(focused).toStdString() : "nothing");
    QTest::keyClick(&rooms.view, Qt::Key_Space);
    EXPECT_FALSE(rooms.workspace.selected()) << rooms.workspace.selected()->toStdString();

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(rooms.view.grabWindow().save(folder + QStringLiteral("/room-list-scrolled-to-the-end.png")));
}

void typeSearch(Window& w, const QString& placeholder, const QString& text)
{
    QQuickItem* field = nullptr;
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(w.window()->contentItem()))
        if (item->property("placeholderText").toString() == placeholder && Window::shown(item))
            field = item;
    ASSERT_NE(field, nullptr) << placeholder.toStdString();
    w.click(field);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QString(c), Qt::NoModifier);
    QCoreApplication::processEvents();
}

// Signed in to the demo, with the teams section open as its tab opens it.
void signInToTheTeams(Window& w, const Demo& demo)
{
    w.signIn(demo.server);
    w.click(w.findShown(QStringLiteral("我的团队")));
}

// What the list's inbox tray says and lists.
struct Tray {
    QString name;
    int rows = 0;
    bool operator==(const Tray&) const = default;
};

Tray trayOf(Window& w)
{
    QQuickItem* button = w.findShownNamed(QStringLiteral("roomListInbox"));
    if (!button)
        return {};
    const auto* tray = button->property("tray").value<QObject*>();
    const auto* rows = qobject_cast<const QAbstractItemModel*>(tray->property("rows").value<QObject*>());
    return {Window::accessibleName(button), rows ? rows->rowCount() : -1};
}

} // namespace

// An accepted invitation opens its room once the server has joined it, although the list keeps to team
// chats and assistants.
TEST(RoomListWindow, AnAcceptedInvitationOpensItsRoom)
{
    Demo demo;
    Window w;
    signInToTheTeams(w, demo);
    QQuickItem* accept = nullptr;
    ASSERT_TRUE(waitUntil([&] { return w.findShown(QStringLiteral("设计评审")) && (accept = w.findShown(QStringLiteral("接受"))); }));
    w.nextFrame();
    w.click(accept);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* title = w.findShownNamed(QStringLiteral("timelineTitle"));
        return title && title->property("text").toString() == u"设计评审";
    })) << w.workspace().error().value_or(QString()).toStdString();
    EXPECT_EQ(w.workspace().selected(), NBFixture::DemoSeed::invitedRoom);
    EXPECT_TRUE(w.workspace().matrix().rooms.value(NBFixture::DemoSeed::invitedRoom).members.contains(NBFixture::DemoSeed::me));
    // The sync that brought the room took the invitation away (rows that go wait unseen in the view's pool).
    const auto invitations = [&] {
        const QList<Nembra::RoomList::Row>& rows = w.app().root()->columnList()->rows();
        return std::count_if(rows.cbegin(), rows.cend(), [](const Nembra::RoomList::Row& row) { return row.kind == u"invitation"; });
    };
    EXPECT_TRUE(waitUntil([&] { return invitations() == 0; }));
    EXPECT_FALSE(w.workspace().error());
    w.screenshot(QStringLiteral("room-list-invitation-accepted"));
}

// A search narrows the rows, never the tray, and says so below what stays listed.
TEST(RoomListWindow, ASearchWithoutMatchesKeepsTheTrayAndSaysSoBelowTheInvitation)
{
    Demo demo;
    Window w;
    signInToTheTeams(w, demo);
    QQuickItem* invitation = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (invitation = w.findShown(QStringLiteral("设计评审"))) && trayOf(w).rows > 0; }));
    const Tray tray = trayOf(w);

    typeSearch(w, QStringLiteral("搜索会话"), QStringLiteral("无此会话"));
    QQuickItem* empty = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (empty = w.findShownNamed(QStringLiteral("emptyText"))) != nullptr; }));
    w.nextFrame();
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("暂无匹配会话"));
    EXPECT_GE(w.bounds(empty).top(), w.bounds(invitation).bottom());
    EXPECT_EQ(trayOf(w), tray) << trayOf(w).name.toStdString() << " / " << tray.name.toStdString();
    QQuickItem* inbox = w.findShownNamed(QStringLiteral("roomListInbox"));
    w.click(inbox);
    ASSERT_TRUE(waitUntil([&] { return inbox->property("popup").value<QObject*>()->property("opened").toBool(); }));
    w.screenshot(QStringLiteral("room-list-search-teams"));
    w.key(Qt::Key_Escape);

    // The assistant list in the sidebar grows to show the same line.
    w.click(w.findShown(QStringLiteral("助手")));
    typeSearch(w, QStringLiteral("搜索助手"), QStringLiteral("无此助手"));
    ASSERT_TRUE(waitUntil([&] { return (empty = w.findShownNamed(QStringLiteral("emptyText"))) != nullptr; }));
    w.nextFrame();
    QQuickItem* list = w.findShownNamed(QStringLiteral("roomRows"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(w.bounds(list).contains(w.bounds(empty))) << w.bounds(list).height();
    EXPECT_GT(empty->height(), 0);
    w.screenshot(QStringLiteral("room-list-search-assistants"));
}
