// Reading a room in the real window over the demo deployment: the latest button once the reader has
// scrolled away and a message arrived, a jump that lands tinted in the middle, and a jump that fails.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QLocale>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");

struct Demo {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
};

NBCore::MatrixEvent said(const QString& id, double time, const QString& body)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = QStringLiteral("@bob:nembra.local"),
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = time,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = NBCore::JSONObject{{"msgtype", "m.text"}, {"body", body}}});
}

class ReadingWindow : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Opens the group chat with enough messages to scroll, laid out at its end.
    RoomTimeline* open(Window& w)
    {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        QList<NBCore::MatrixEvent> events;
        for (int i = 0; i < 40; ++i)
            events.append(said(QStringLiteral("$read%1").arg(i), now - 3'600'000 + i * 1000,
                               QStringLiteral("第 %1 条讨论：迁移脚本的依赖与回滚方案").arg(i)));
        w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { Nembra::ingestMac(matrix.rooms[productGroup], events); });
        w.workspace().rebuild(productGroup);
        w.workspace().openRoom(productGroup);
        RoomTimeline* timeline = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            timeline = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
            return timeline && timeline->roomID() == productGroup && w.workspace().hydrated().contains(productGroup) &&
                   w.find(QStringLiteral("timelineList"));
        }));
        QTest::qWait(100);
        return timeline;
    }
};

} // namespace

TEST_F(ReadingWindow, AReaderWhoScrolledAwayIsToldOfNewMessages)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* button = w.find(QStringLiteral("latestButton"));
    ASSERT_TRUE(list && button);
    EXPECT_FALSE(Window::shown(button)) << "the room opens at its end";

    // The user drags the list up; the reading stops following.
    reading->setMoving(true);
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    reading->setMoving(false);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(button); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("回到最新"));

    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        Nembra::ingestMac(matrix.rooms[productGroup],
                          {said("$fresh", double(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("刚到的消息"))});
    });
    w.workspace().rebuild(productGroup);
    ASSERT_TRUE(waitUntil([&] { return button->property("text").toString() == QStringLiteral("新消息"); }));
    const double contentY = list->property("contentY").toDouble();
    QTest::qWait(50);
    EXPECT_EQ(list->property("contentY").toDouble(), contentY) << "the list stays where the reader is";

    // 16 inside the right edge of the centred column.
    const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const double column = std::min(area.width(), 960.0);
    const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    EXPECT_NEAR(area.left() + (area.width() + column) / 2 - at.right(), 16, 0.5);
    EXPECT_NEAR(area.bottom() - at.bottom(), 16, 0.5);
    w.screenshot(QStringLiteral("reading-new-messages"));

    QTest::mouseClick(w.window(), Qt::LeftButton, {}, at.center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return !Window::shown(button); }));
    EXPECT_TRUE(reading->following());
}

TEST_F(ReadingWindow, AJumpLandsTintedInTheMiddleAndAFailedOneOffersARetry)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);

    const qsizetype before = demo.server.requests().size();
    reading->jump(QStringLiteral("$read12"));
    QTest::qWait(50);
    EXPECT_EQ(demo.server.requests().size(), before) << "a loaded message needs no request";
    EXPECT_EQ(timeline->anchor(), QStringLiteral("$read12"));
    const int row = timeline->rows()->indexOf(QStringLiteral("$read12"));
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    ASSERT_TRUE(item);
    const double middle = item->mapToItem(list, QPointF(0, item->height() / 2)).y();
    EXPECT_NEAR(middle, list->height() / 2, 2) << "centred";
    w.screenshot(QStringLiteral("reading-jump-landed"));

    reading->jump(QStringLiteral("$gone:nembra.local"));
    QQuickItem* banner = w.find(QStringLiteral("jumpFailureBanner"));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); }));
    for (const char* action : {"retryJump", "closeJump"})
        EXPECT_TRUE(Window::shown(w.find(QString::fromLatin1(action)))) << action;
    w.screenshot(QStringLiteral("reading-jump-failed"));
    QQuickItem* close = w.find(QStringLiteral("closeJump"));
    QTest::mouseClick(w.window(), Qt::LeftButton, {},
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !Window::shown(banner); }));
}
