// The task actions menu in the real window, headless, against the demo deployment: cancelling the open
// task with a typed reason, archiving its room from the panel, and deleting an archived room from the
// board, each through its confirmation and with its outcome in the notice bar.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/Workbench/TaskPanel.h"
#include "Nembra/Workbench/Views/WorkArea.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::SectionID;
using Nembra::WorkItemRecord;
using NBFixture::Reply;

namespace {

// The room of the task "login-timeout": the archive confirmation prints this ID, and the archive
// route carries it in its path unescaped.
const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");

// The order of the members matters. The deployment takes the server by reference and the window
// signs in to it, so the server is built first; on destruction the window goes first, then the
// deployment, and the server last.
struct ActionsWindow {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;

    ActionsWindow()
    {
        w.resize(1160, 780);
        w.signIn(server);
        w.workspace().switchSection(SectionID::Work);
    }
    // Opens the task's panel and waits until its menu offers `items` actions.
    Nembra::TaskPanel* open(const QString& key)
    {
        // The records may still be missing right after sign-in, so the search is repeated until
        // the key turns up. A record that does not match leaves an earlier find in place, so of
        // several matches the last would win.
        const WorkItemRecord* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (const WorkItemRecord& r : w.workspace().records())
                found = r.key() == key ? &r : found;
            return found != nullptr;
        }));
        w.workspace().openTask(*found);
        Nembra::TaskPanel* panel = nullptr;
        // A function that returns a value cannot use a fatal ASSERT, so a timeout is recorded here
        // and the caller asserts the returned panel. The panel is read anew at each poll, and it
        // counts as ready only when its loads are over and the menu button is on screen.
        EXPECT_TRUE(waitUntil([&] {
            if (auto* area = w.window()->findChild<Nembra::WorkArea*>())
                panel = area->panel();
            return panel && !panel->loading() && Window::shown(w.find(QStringLiteral("taskActions")));
        }));
        return panel;
    }
    // Opens the menu and chooses the item of `action`; with a name, the open menu is saved as a screenshot.
    void choose(const QString& action, const QString& screenshot = {})
    {
        // With a task open this is the button of its panel; on the board with the archive shown,
        // it is the one on the room's line. The items are named after their action, so "cancel" is
        // looked up as "taskAction-cancel".
        w.click(w.find(QStringLiteral("taskActions")));
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (item = w.find("taskAction-" + action)) && Window::shown(item); }));
        // The menu opens inside the window, wherever its button stands.
        QQuickItem* menu = item->parentItem();
        // Climbs from the item to the outermost ancestor below the window's overlay or its content
        // item, which is the menu as a whole. Measuring the item alone would miss a menu whose
        // other entries run over the window's edge.
        while (menu && !menu->parentItem()->inherits("QQuickOverlay") && menu->parentItem() != w.window()->contentItem())
            menu = menu->parentItem();
        ASSERT_TRUE(menu);
        EXPECT_LE(w.bounds(menu).bottom(), w.window()->height());
        EXPECT_GE(w.bounds(menu).top(), 0.0);
        if (!screenshot.isEmpty())
            w.screenshot(screenshot);
        w.click(item);
    }
    // Both the method and the whole path must match: the archive path is also asked with GET, and
    // such a request must not count as an archiving. The requests keep the order in which the
    // server lists them.
    QList<NBFixture::RecordedRequest> posts(QByteArrayView path) const
    {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.method == "POST" && request.path == path)
                found.append(request);
        }
        return found;
    }
    // The notice bar must exist when this is called, since the found item is read without a check.
    QString notice() const { return w.find(QStringLiteral("noticeText"))->property("text").toString(); }
};

// A reply held until the test releases it, so that the state while an action runs can be seen.
Reply held(QByteArray body)
{
    Reply reply = Reply::json(200, std::move(body));
    // The request is still recorded on arrival, so a test can wait for its count to grow and look
    // at the window before it calls releaseHeld().
    reply.held = true;
    return reply;
}

// Types the text into the focused item, one character at a time.
void type(QWindow* window, const QString& text)
{
    // The text travels in the event itself, because Chinese characters have no Qt key code. The
    // events go to the window, which hands them to the item with active focus, so callers wait for
    // that focus first. One event pair is sent per UTF-16 unit: "需求取消" makes four pairs.
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(window, &release);
    }
}

} // namespace

TEST(TaskActionsWindow, CancellingTheOpenTaskNeedsAReasonAndReportsInTheNoticeBar)
{
    ActionsWindow a;
    Nembra::TaskPanel* panel = a.open(QStringLiteral("login-timeout"));
    ASSERT_TRUE(panel);
    // The login task itself is the one thing left to cancel. After the cancellation this list must
    // be empty.
    ASSERT_EQ(panel->targets().size(), 1);
    a.choose(QStringLiteral("cancel"), QStringLiteral("task-actions-menu"));
    QQuickItem* confirm = nullptr;
    QQuickItem* reason = nullptr;
    // The focus is part of the wait: characters typed before the reason field has it would go
    // elsewhere and leave the confirm button disabled.
    ASSERT_TRUE(waitUntil([&] {
        confirm = a.w.find(QStringLiteral("confirmCancel"));
        reason = a.w.find(QStringLiteral("cancelReason"));
        return confirm && reason && Window::shown(confirm) && reason->hasActiveFocus();
    }));
    EXPECT_EQ(a.w.find(QStringLiteral("cancelMessage"))->property("text").toString(),
              QStringLiteral("将取消「修复登录超时」中的未完成工作，保留已有结果。\n修复登录超时"));
    EXPECT_FALSE(confirm->isEnabled());
    // Two spaces are input but no reason, so the button must stay disabled. They also remain in
    // the field, in front of the text typed next.
    type(a.w.window(), QStringLiteral("  "));
    EXPECT_FALSE(confirm->isEnabled());
    type(a.w.window(), QStringLiteral("需求取消"));
    ASSERT_TRUE(waitUntil([&] { return confirm->isEnabled(); }));
    a.w.screenshot(QStringLiteral("task-cancel-confirmation"));

    // The refresh after the cancellation is held: the notice bar shows the outcome beside its spinner.
    const qsizetype listed = requestsTo(a.server, "/api/v1/task-rooms/archived");
    a.server.reply("GET", "/api/v1/task-rooms/archived", held(R"({"rooms":[]})"));
    a.w.click(confirm);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(a.server, "/api/v1/task-rooms/archived") > listed; }));
    EXPECT_EQ(a.notice(), QStringLiteral("主任务已取消，子任务同步中。已完成的结果保留。"));
    EXPECT_TRUE(Window::shown(a.w.find(QStringLiteral("noticeSpinner"))));
    // The outcome is already reported, but the change is not over until its refresh is answered,
    // and until then no second action may start from the menu.
    EXPECT_FALSE(a.w.find(QStringLiteral("taskActions"))->isEnabled());
    a.w.screenshot(QStringLiteral("task-notice"));
    // The plain reply replaces the held one before the release, so that a further request for this
    // list is answered at once and cannot keep the change open.
    a.server.reply("GET", "/api/v1/task-rooms/archived", Reply::json(200, R"({"rooms":[]})"));
    a.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !a.w.workspace().changingTask(); }));

    const QList<NBFixture::RecordedRequest> sent = a.posts("/api/v1/tasks/login-timeout/cancel");
    ASSERT_EQ(sent.size(), 1);
    // The field held "  需求取消" with the two leading spaces; the request carries the reason without
    // them.
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].body)["reason"].toString(), QStringLiteral("需求取消"));
    EXPECT_FALSE(Window::shown(a.w.find(QStringLiteral("noticeSpinner"))));
    // The panel shows the new status only after it has loaded the task again, which may come later
    // than the end of the change, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return panel->item().status() == u"cancelled" && panel->targets().isEmpty(); }));
}

TEST(TaskActionsWindow, ArchivingTheRoomWaitsForItsConfirmation)
{
    ActionsWindow a;
    ASSERT_TRUE(a.open(QStringLiteral("login-timeout")));
    a.choose(QStringLiteral("archive"));
    QQuickItem* back = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (back = a.w.find(QStringLiteral("operationBack"))) && Window::shown(back); }));
    EXPECT_TRUE(a.w.find(QStringLiteral("operationMessage"))->property("text").toString().startsWith("「修复登录超时」\n" + taskRoom + "\n归档后"));
    a.w.screenshot(QStringLiteral("task-archive-confirmation"));
    a.w.click(back);
    // A closed dialog may be gone from the item tree or merely hidden; either counts as closed.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* shownBack = a.w.find(QStringLiteral("operationBack"));
        return !shownBack || !Window::shown(shownBack);
    }));
    // Checked after the dialog has closed, when a request sent by the back button would be due.
    EXPECT_TRUE(a.posts("/api/v1/task-rooms/" + taskRoom.toUtf8() + "/archive").isEmpty());

    a.choose(QStringLiteral("archive"));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = a.w.find(QStringLiteral("confirmOperation"))) && Window::shown(confirm); }));
    a.w.click(confirm);
    // Both conditions are needed: the room must be listed as archived and the change must have
    // ended, so that the notice read below is the final one.
    ASSERT_TRUE(waitUntil([&] { return a.w.workspace().isArchived(taskRoom) && !a.w.workspace().changingTask(); }));
    // One request, although the action was chosen twice: the first choice was taken back.
    EXPECT_EQ(a.posts("/api/v1/task-rooms/" + taskRoom.toUtf8() + "/archive").size(), 1);
    EXPECT_EQ(a.notice(), QStringLiteral("协作房间已归档。历史消息和产物已保留。"));
}

TEST(TaskActionsWindow, AnArchivedRoomOfTheBoardIsDeletedFromItsLine)
{
    ActionsWindow a;
    // A lower window than the other tests use leaves less room below the board's last line for its
    // menu.
    a.w.resize(1160, 640);
    const QString room = QStringLiteral("!spring-campaign:nembra.local");
    ASSERT_TRUE(waitUntil([&] { return a.w.workspace().isArchived(room); }));
    // The board lists archived rooms only with this selection set; without it there would be no
    // line to open the menu from.
    a.w.workspace().editWork([](Nembra::WorkSelection& work) { work.archive = true; });
    QQuickItem* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = a.w.find(QStringLiteral("taskActions"))) && Window::shown(menu); }));
    QQuickItem* scroll = a.w.find(QStringLiteral("boardScroll"));
    ASSERT_TRUE(scroll);
    // Scrolls to the end: content of 900 in a view of 500 gives 400, while content shorter than
    // the view gives a negative difference and stays at 0. From there choose() checks that the
    // menu still opens within the window.
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
    a.choose(QStringLiteral("delete"));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = a.w.find(QStringLiteral("confirmOperation"))) && Window::shown(confirm); }));
    EXPECT_EQ(a.w.find(QStringLiteral("operationMessage"))->property("text").toString(),
              "「春季活动群」\n" + room + "\n将永久删除房间全部消息及关联任务文件，无法恢复。\n");
    a.w.screenshot(QStringLiteral("board-room-delete-confirmation"));
    a.w.click(confirm);
    // A deleted room leaves the archived list, so here success reads as isArchived() turning
    // false.
    ASSERT_TRUE(waitUntil([&] { return !a.w.workspace().isArchived(room) && !a.w.workspace().changingTask(); }));
    EXPECT_EQ(a.posts("/api/v1/task-rooms/" + room.toUtf8() + "/delete").size(), 1);
    EXPECT_EQ(a.notice(), QStringLiteral("已永久删除协作房间及关联任务文件。"));
}

TEST(TaskActionsWindow, AFailedCancellationLeavesThePanelsButtonsApartAndUsable)
{
    ActionsWindow a;
    // Set before the panel opens, this takes the place of the deployment's own answer to the
    // cancellation.
    a.server.reply("POST", "/api/v1/tasks/login-timeout/cancel", Reply::json(500, R"({"error":"内部错误"})"));
    Nembra::TaskPanel* panel = a.open(QStringLiteral("login-timeout"));
    ASSERT_TRUE(panel);
    a.choose(QStringLiteral("cancel"));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = a.w.find(QStringLiteral("confirmCancel"));
        QQuickItem* reason = a.w.find(QStringLiteral("cancelReason"));
        return confirm && reason && Window::shown(confirm) && reason->hasActiveFocus();
    }));
    type(a.w.window(), QStringLiteral("需求取消"));
    ASSERT_TRUE(waitUntil([&] { return confirm->isEnabled(); }));
    a.w.click(confirm);
    // changingTask() is also false before the click has taken effect, so the wait first looks for
    // the recorded POST and only then for the end of the change.
    ASSERT_TRUE(waitUntil([&] {
        for (const NBFixture::RecordedRequest& request : a.server.requests()) {
            if (request.method == "POST" && request.path.endsWith("/cancel"))
                return !a.w.workspace().changingTask();
        }
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return !panel->loading() && Window::shown(a.w.find(QStringLiteral("taskActions"))); }));
    // An alert about the failure is dismissed if one is on screen, so that it does not take the
    // later click on the room button.
    QQuickItem* alert = a.w.find(QStringLiteral("errorAlertButton"));
    if (alert && Window::shown(alert))
        a.w.click(alert);
    a.w.nextFrame();
    a.w.screenshot(QStringLiteral("task-cancel-failed"));

    QList<QRectF> buttons;
    for (const QString& name : {QStringLiteral("enterTaskRoom"), QStringLiteral("enterSource"), QStringLiteral("taskActions")}) {
        QQuickItem* button = a.w.find(name);
        if (button && Window::shown(button)) {
            // A button squeezed by its neighbours could avoid any overlap and still be too narrow
            // to use, so the width is checked as well.
            EXPECT_GE(button->width(), 20.0) << name.toStdString();
            buttons.append(a.w.bounds(button));
        }
    }
    ASSERT_GE(buttons.size(), 2);
    // Each button is compared with the one before it in the list; rectangles that merely touch at
    // an edge do not count as intersecting.
    for (qsizetype i = 1; i < buttons.size(); ++i)
        EXPECT_FALSE(buttons[i - 1].intersects(buttons[i])) << "buttons " << i - 1 << " and " << i << " overlap";
    QQuickItem* room = a.w.find(QStringLiteral("enterTaskRoom"));
    ASSERT_TRUE(room && Window::shown(room));
    // Read before the click, because the click leaves the task's panel for the room.
    const QString target = panel->taskRoom();
    a.w.click(room);
    EXPECT_TRUE(waitUntil([&] { return a.w.workspace().selected() == target; }));
}
