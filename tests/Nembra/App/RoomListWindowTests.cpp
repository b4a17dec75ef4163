// The room list's view over many teams, scrolled with the mouse wheel as a user scrolls it.
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Nembra/App/TeamRoomList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>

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

    const QPointF at = rows->mapToScene(QPointF(rows->width() / 2, rows->height() / 2));
    ASSERT_TRUE(waitUntil([&] {
        if (!rows->property("atYEnd").toBool())
            wheelDown(rooms.view, at);
        return rows->property("atYEnd").toBool() && !rows->property("moving").toBool();
    }));
    ASSERT_NE(findShownIn(rows, QStringLiteral("团队 39")), nullptr);
    QQuickItem* focused = rooms.view.activeFocusItem();
    EXPECT_EQ(focused, rows) << (focused ? Window::accessibleName(focused).toStdString() : "nothing");
    QTest::keyClick(&rooms.view, Qt::Key_Space);
    EXPECT_FALSE(rooms.workspace.selected()) << rooms.workspace.selected()->toStdString();

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(rooms.view.grabWindow().save(folder + QStringLiteral("/room-list-scrolled-to-the-end.png")));
}

} // namespace
