// The conversation details panel in the real window over the demo deployment: its four tabs, the rows
// that close it and lead to their task, file or message, and an assistant's reminder form.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/Palette.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/RoomInfo/RoomInfoModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Voice/ReminderSettings.h"
#include "Nembra/Workspace/Workspace.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomInfoModel;
using Nembra::RoomTimeline;

namespace {

// Drives the real window against a demo server and checks the details panel from both sides: what
// its model holds, and what the items on screen do when clicked. A test signs in, opens a room,
// opens the panel and takes the model through panel(); where it goes on with a click, it looks the
// target up by object name. Because the window works asynchronously, the lookups and most results
// are polled with waitUntil, while requestsTo reads the server's own record of what was asked.
// Where a click leaves the room or closes the panel, the values to compare are read from the rows
// beforehand.
const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");
const QString managerRoom = QStringLiteral("!manager:nembra.local");
const QString productGroup = QStringLiteral("!product-group:nembra.local");


// The model of the panel that shows, once it has one.
RoomInfoModel* panel(Window& w)
{
    // The item is looked up anew on each poll and the model is reset with it, so a hidden panel
    // gives null. If the wait runs out the result is null too, which is why callers assert on it.
    RoomInfoModel* model = nullptr;
    waitUntil([&] {
        QQuickItem* item = w.find(QStringLiteral("roomInfo"));
        model = item && Window::shown(item) ? item->findChild<RoomInfoModel*>() : nullptr;
        return model != nullptr;
    });
    return model;
}

QQuickItem* shownItem(Window& w, const QString& name)
{
    // If the wait runs out, the result is whatever the last lookup gave: null, or an item that is
    // still hidden or has no width.
    QQuickItem* item = nullptr;
    waitUntil([&] {
        item = w.find(name);
        return item && Window::shown(item) && item->width() > 0;
    });
    return item;
}

QList<NBFixture::RecordedRequest> requestsTo(const NBFixture::FixtureServer& server, const QByteArray& method,
                                            QByteArrayView path)
{
    // The path is matched as a prefix, so requests to longer paths count as well. The matches keep
    // the order in which the server lists them.
    QList<NBFixture::RecordedRequest> found;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method == method && request.path.startsWith(path))
            found.append(request);
    return found;
}

void type(Window& w, const QString& text)
{
    // Select all and Backspace empty the field first, so the text replaces what was there instead
    // of adding to it. The keys go to whatever has the focus, so the field must have been clicked
    // before. Only Latin-1 characters can be typed this way.
    w.key(Qt::Key_A, Qt::ControlModifier);
    w.key(Qt::Key_Backspace);
    for (const QChar c : text)
        QTest::keyClick(w.window(), c.toLatin1());
}

class RoomInfoWindow : public ::testing::Test {
protected:
    // The default locale is process-wide and reaches only QLocale objects made afterwards, so it
    // is set before a test body builds its window. TearDown puts the C locale in place so that
    // later tests do not inherit the Chinese one.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(RoomInfoWindow, EachTabShowsItsRowsAndEachRowLeadsOn)
{
    // Declared before the window and therefore destroyed after it: the server outlives the client
    // that talks to it.
    Demo demo;
    Window w;
    w.signIn(demo.server);
    // Watched: leaving for the work area ends the room's timeline.
    QPointer<RoomTimeline> timeline = w.openRoom(taskRoom);
    ASSERT_TRUE(timeline);

    // The details button opens the members tab.
    w.click(w.find(QStringLiteral("detailsButton")));
    RoomInfoModel* info = panel(w);
    ASSERT_TRUE(info);
    // Checks the model's signals and indexes from here on. The Warning mode logs a broken
    // contract, where Fatal would end the process.
    QAbstractItemModelTester members(info->members(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // members() tells whether the panel is open, whichever tab it shows; further down, the test
    // waits for it to turn false after a row or the back button is clicked.
    EXPECT_TRUE(timeline->members());
    EXPECT_EQ(info->shownTab(), QStringLiteral("成员"));
    EXPECT_EQ(info->title(), QStringLiteral("新用户引导"));
    EXPECT_EQ(info->members()->rowCount(), 3);
    EXPECT_FALSE(info->reminder());
    w.screenshot(QStringLiteral("roominfo-members"));

    // The tasks tab through its segment: the timeline takes the choice.
    w.click(shownItem(w, QStringLiteral("roomInfoTab1")));
    EXPECT_EQ(timeline->infoTab(), QStringLiteral("任务"));
    EXPECT_EQ(info->shownTab(), QStringLiteral("任务"));
    ASSERT_GT(info->tasks()->rowCount(), 0);
    QQuickItem* task = shownItem(w, QStringLiteral("roomInfoTask0"));
    ASSERT_TRUE(task);
    w.screenshot(QStringLiteral("roominfo-tasks"));
    // Read before the click, because the click leaves the room. After it, info is not used again
    // until panel() gives a new one.
    const QString first = info->tasks()->data(info->tasks()->index(0), Nembra::RoomInfoRows::KeyRole).toString();
    w.click(task);
    // The QPointer turns null once the timeline is destroyed, which counts as closed here. It is
    // tested first so that a dead timeline is never dereferenced.
    EXPECT_TRUE(waitUntil([&] { return !timeline || !timeline->members(); }));
    EXPECT_EQ(w.workspace().work().task, first);
    EXPECT_EQ(w.workspace().section(), Nembra::SectionID::Work);

    // The files tab of the group chat, opened from the header's way to it; a row opens the preview.
    timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    timeline->openDetails(QStringLiteral("文件"));
    info = panel(w);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->shownTab(), QStringLiteral("文件"));
    ASSERT_GT(info->files()->rowCount(), 0);
    QQuickItem* older = shownItem(w, QStringLiteral("roomInfoOlder"));
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->isEnabled());
    w.screenshot(QStringLiteral("roominfo-files"));
    // Opening the room may already have asked for messages, so the test wants the count to grow
    // rather than to reach a fixed number: with one request before the click, the wait ends at
    // two.
    const qsizetype pages = requestsTo(demo.server, "GET", "/_matrix/client/v3/rooms/" + productGroup.toUtf8() + "/messages").size();
    w.click(older);
    EXPECT_TRUE(waitUntil([&] {
        return requestsTo(demo.server, "GET", "/_matrix/client/v3/rooms/" + productGroup.toUtf8() + "/messages").size() > pages;
    }));
    // Loading older files leaves the panel open, unlike a click on a row.
    EXPECT_TRUE(timeline->members());
    const QString fileName = info->files()->data(info->files()->index(0), Nembra::RoomInfoRows::TitleRole).toString();
    w.click(shownItem(w, QStringLiteral("roomInfoFile0")));
    EXPECT_TRUE(waitUntil([&] { return !timeline->members(); }));
    ASSERT_TRUE(w.workspace().preview());
    EXPECT_EQ(w.workspace().preview()->name(), fileName);
    // The preview belongs to the workspace and stays when the panel closes, so it is emptied
    // before the next tab is tried.
    w.workspace().setPreview(std::nullopt);

    // The activity tab; a row makes the timeline jump to its message.
    timeline->openDetails(QStringLiteral("活动"));
    info = panel(w);
    ASSERT_TRUE(info);
    // The second row is the one clicked below, so a single row would not do.
    ASSERT_GT(info->activity()->rowCount(), 1);
    w.screenshot(QStringLiteral("roominfo-activity"));
    const QString message = info->activity()->data(info->activity()->index(1), Nembra::RoomInfoRows::KeyRole).toString();
    w.click(shownItem(w, QStringLiteral("roomInfoActivity1")));
    EXPECT_TRUE(waitUntil([&] { return !timeline->members(); }));
    EXPECT_TRUE(waitUntil([&] { return timeline->anchor() == message; })) << "the list lands on the message";

    // "返回聊天" closes the panel.
    timeline->openDetails(QStringLiteral("成员"));
    ASSERT_TRUE(panel(w));
    w.click(shownItem(w, QStringLiteral("roomInfoBack")));
    EXPECT_TRUE(waitUntil([&] { return !timeline->members(); }));
}

TEST_F(RoomInfoWindow, AManagerRoomEndsItsMembersWithTheReminderForm)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(managerRoom);
    ASSERT_TRUE(timeline);
    w.click(w.find(QStringLiteral("detailsButton")));
    RoomInfoModel* info = panel(w);
    ASSERT_TRUE(info);
    // Present here but null in the task room of the first test. It must be asserted before the
    // reference is taken.
    ASSERT_TRUE(info->reminder());
    Nembra::ReminderSettings& form = *info->reminder();
    ASSERT_TRUE(waitUntil([&] { return form.loaded(); }));
    const QList<NBFixture::RecordedRequest> reads = requestsTo(demo.server, "GET", "/api/v1/assistant/context");
    // Loading the form reads the settings exactly once. The manager is named in the query, which
    // is checked in the target because the lookup goes by path.
    ASSERT_EQ(reads.size(), 1);
    EXPECT_TRUE(reads[0].target.endsWith("?manager=default"));
    EXPECT_EQ(form.minutes(), QStringLiteral("60"));
    EXPECT_TRUE(form.enabled());
    QQuickItem* minutes = shownItem(w, QStringLiteral("reminderMinutes"));
    ASSERT_TRUE(minutes);
    w.screenshot(QStringLiteral("reminder-loaded"));

    // Minutes out of range: the hint in the danger colour, and no way to save.
    w.click(minutes);
    // 0.4 minutes would be 24 seconds, which the form refuses. The text stays as typed instead of
    // being corrected to a permitted value.
    type(w, QStringLiteral("0.4"));
    EXPECT_EQ(form.minutes(), QStringLiteral("0.4"));
    QQuickItem* hint = shownItem(w, QStringLiteral("reminderHint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->property("color").value<QColor>(), Nembra::Colors::danger.resolve(false));
    EXPECT_FALSE(w.find(QStringLiteral("reminderSave"))->isEnabled());
    w.screenshot(QStringLiteral("reminder-hint"));

    // A good value saves the switch and the seconds with the revision read.
    type(w, QStringLiteral("2.5"));
    // The form loaded with the switch on, so one click turns it off, and the body below must carry
    // false.
    w.click(shownItem(w, QStringLiteral("reminderSwitch")));
    EXPECT_FALSE(form.enabled());
    QQuickItem* save = w.find(QStringLiteral("reminderSave"));
    ASSERT_TRUE(save->isEnabled());
    w.click(save);
    // Saving is asynchronous; the recorded request and the new revision are looked at only after
    // this message appears.
    ASSERT_TRUE(waitUntil([&] { return form.message() == QStringLiteral("已保存"); }));
    const QList<NBFixture::RecordedRequest> writes = requestsTo(demo.server, "PUT", "/api/v1/assistant/context");
    ASSERT_EQ(writes.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(writes[0].body).object();
    // 2.5 minutes times 60 gives the 150 seconds. The whole object is compared, so a missing or
    // additional key fails too. The body carries the revision that was read, "1", and afterwards
    // the form holds "2".
    EXPECT_EQ(body, (QJsonObject{{"owner", "owner-manager=default"}, {"revision", "1"}, {"enabled", false}, {"everySeconds", 150}}));
    EXPECT_EQ(form.minutes(), QStringLiteral("2.5"));
    EXPECT_EQ(form.view()->revision, QStringLiteral("2"));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("reminderMessage"))));
    w.screenshot(QStringLiteral("reminder-saved"));
}

TEST_F(RoomInfoWindow, TheProductGroupFillsEveryTab)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    w.click(w.find(QStringLiteral("detailsButton")));
    RoomInfoModel* info = panel(w);
    ASSERT_TRUE(info);
    struct Tab {
        const char* title;
        Nembra::RoomInfoRows* rows;
        const char* shot;
    };
    for (const Tab& tab : {Tab{"成员", info->members(), "roominfo-product-members"},
                           Tab{"任务", info->tasks(), "roominfo-product-tasks"},
                           Tab{"文件", info->files(), "roominfo-product-files"},
                           Tab{"活动", info->activity(), "roominfo-product-activity"}}) {
        // The segment's number is the title's position in tabs(): "任务" at position 1 gives
        // roomInfoTab1, the item the first test clicks by name.
        const qsizetype index = info->tabs().indexOf(QString::fromUtf8(tab.title));
        w.click(shownItem(w, QStringLiteral("roomInfoTab%1").arg(index)));
        EXPECT_EQ(info->shownTab(), QString::fromUtf8(tab.title));
        EXPECT_GT(tab.rows->rowCount(), 0) << tab.title;
        QCoreApplication::processEvents();
        w.screenshot(QString::fromUtf8(tab.shot));
    }
    // The team's tasks, its group chat named by the team's display name.
    QStringList titles;
    for (int row = 0; row < info->tasks()->rowCount(); ++row)
        titles.append(info->tasks()->data(info->tasks()->index(row), Nembra::RoomInfoRows::TitleRole).toString());
    EXPECT_TRUE(titles.contains(QStringLiteral("修复登录超时"))) << titles.join(u',').toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("整理周报数据")));
}

// In a short window the members and the reminder settings scroll as one column: the wheel brings the
// reminders into view, and each member is whole where it is scrolled to.
TEST_F(RoomInfoWindow, MembersAndRemindersScrollAsOneColumnInAShortWindow)
{
    Demo demo;
    Window w;
    // Set before signing in, so the panel is laid out in the low window from the start. In a
    // window tall enough for the whole column there would be nothing to scroll, and the check that
    // contentY grew would fail.
    w.resize(1000, 460);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(managerRoom));
    w.click(w.find(QStringLiteral("detailsButton")));
    RoomInfoModel* info = panel(w);
    ASSERT_TRUE(info && info->reminder());
    ASSERT_TRUE(waitUntil([&] { return info->reminder()->loaded(); }));
    QQuickItem* list = shownItem(w, QStringLiteral("roomInfoMembers"));
    ASSERT_TRUE(list);
    QQuickItem* first = shownItem(w, QStringLiteral("roomInfoMember0"));
    QQuickItem* second = shownItem(w, QStringLiteral("roomInfoMember1"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(shownItem(w, QStringLiteral("reminderMinutes")));
    w.nextFrame();
    // Both rectangles come from w.bounds, so they compare directly. Half a pixel is allowed for
    // fractional layout: with a view ending at 400, a bottom edge at 400.4 passes and one at 401
    // fails. An item without height does not count as whole.
    const auto whole = [&](const QQuickItem* item) {
        const QRectF view = w.bounds(list);
        const QRectF rect = w.bounds(item);
        return rect.height() > 0 && rect.top() >= view.top() - 0.5 && rect.bottom() <= view.bottom() + 0.5;
    };
    EXPECT_GT(list->height(), 150);
    EXPECT_TRUE(whole(first));
    EXPECT_TRUE(whole(second));
    w.screenshot(QStringLiteral("room-info-members-short"));

    const QPointF at = w.bounds(list).center();
    const qreal top = list->property("contentY").toReal();
    // Each turn is one wheel notch down, sent to the window at the list's centre and followed by a
    // frame so the list can move. The limit of 20 ends the loop if the list does not scroll, and
    // the checks below then report it.
    for (int i = 0; i < 20 && !list->property("atYEnd").toBool(); ++i) {
        QWheelEvent event(at, w.window()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.window(), &event);
        w.nextFrame();
    }
    EXPECT_GT(list->property("contentY").toReal(), top);
    EXPECT_TRUE(list->property("atYEnd").toBool());
    EXPECT_TRUE(whole(w.find(QStringLiteral("roomInfoReminders"))));
    w.screenshot(QStringLiteral("room-info-reminders-short"));

    // Returns to the offset noted before the wheel turned, which need not be zero, so the members
    // are measured where they were at first.
    list->setProperty("contentY", top);
    w.nextFrame();
    EXPECT_TRUE(whole(first));
    EXPECT_TRUE(whole(second));
}
