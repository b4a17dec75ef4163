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

} // namespace
