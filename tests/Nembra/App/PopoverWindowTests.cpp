// The popovers and menus that hang from a button, in the real window over the demo deployment: the
// button's second press closes what its first opened, Escape closes them, and the compact layout's room
// picker goes when the window widens.
#include "tests/Nembra/App/AppTestSupport.h"

#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "Nembra/App/KeyboardFocus.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Inbox/InboxTray.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"
#include "tests/Support/TestSupport.h"

#include <QDateTime>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString managerRoom = QStringLiteral("!manager:nembra.local");
const QString assistantRoom = QStringLiteral("!assistant:nembra.local");


// Whether the popup the button owns is on screen, with its opening transition done.
bool popupOpen(const QQuickItem* button)
{
    const QObject* popup = button->property("popup").value<QObject*>();
    return popup && popup->property("opened").toBool();
}

bool popupGone(const QQuickItem* button)
{
    const QObject* popup = button->property("popup").value<QObject*>();
    return popup && !popup->property("visible").toBool();
}

// A click opens the button's popup, a second click closes it, a third opens it again and Escape closes it.
void pressTwiceThenEscape(Window& w, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    // Each section has its room list; the shown one counts.
    QQuickItem* button = NBTest::findShownItem(w.window()->contentItem(), name);
    ASSERT_TRUE(button);
    w.click(button);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(button); }));
    w.screenshot(QStringLiteral("popover-") + name);
    w.click(button);
    EXPECT_TRUE(waitUntil([&] { return popupGone(button); }));
    // And it opens again from the same button.
    w.click(button);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(button); }));
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return popupGone(button); }));
}

// The item that shows `popup`'s content, for its place in the window.
QQuickItem* popupItem(const QQuickItem* button)
{
    const QObject* popup = button->property("popup").value<QObject*>();
    return popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool inside(const Window& w, const QQuickItem* item)
{
    const QRectF at = w.bounds(item);
    return at.height() > 0 && QRectF(QPointF(0, 0), w.window()->size()).contains(at);
}

} // namespace

// Every other button of a room that opens a popover or a menu, by the same rule: the second press closes what
// the first opened, and the context gauge asks for the agents' usage only when it opens.
TEST(PopoverWindow, EveryPopoverOfTheComposerClosesOnItsButtonsSecondPress)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(assistantRoom));
    for (const QString& name : {QStringLiteral("attachMenu"), QStringLiteral("voiceSettingsButton")})
        pressTwiceThenEscape(w, name);

    QQuickItem* gauge = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (gauge = NBTest::findShownItem(w.window()->contentItem(), QStringLiteral("chat.context"))); }));
    const qsizetype before = requestsTo(demo.server, "/api/v1/chat/context");
    w.click(gauge);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(gauge) && requestsTo(demo.server, "/api/v1/chat/context") > before; }));
    QTest::qWait(300);
    const qsizetype opened = requestsTo(demo.server, "/api/v1/chat/context");
    w.click(gauge);
    EXPECT_TRUE(waitUntil([&] { return popupGone(gauge); }));
    QTest::qWait(500);
    EXPECT_TRUE(popupGone(gauge)) << "the press that closed it did not open it again";
    EXPECT_EQ(requestsTo(demo.server, "/api/v1/chat/context"), opened);
    w.screenshot(QStringLiteral("popover-gauge-closed"));
}

// By keys alone: each popover takes the focus when Space opens it, Escape closes it and gives the focus back
// to its button with the ring, and the section shortcuts work at once.
TEST(PopoverWindow, EscapeGivesTheFocusBackToTheButtonAndTheShortcutsWork)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(assistantRoom));
    Nembra::KeyboardFocus* keys = Nembra::KeyboardFocus::of(w.window());
    ASSERT_TRUE(keys);
    for (const QString& name : {QStringLiteral("chat.context"), QStringLiteral("voiceSettingsButton"), QStringLiteral("attachMenu"),
                                QStringLiteral("detailsButton")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(w.openRoom(assistantRoom));
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (button = NBTest::findShownItem(w.window()->contentItem(), name)); }));
        button->forceActiveFocus(Qt::TabFocusReason);
        w.key(Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return popupOpen(button); }));
        QQuickItem* content = popupItem(button);
        ASSERT_TRUE(content);
        QQuickItem* focused = w.window()->activeFocusItem();
        EXPECT_TRUE(focused && (focused == content || content->isAncestorOf(focused) || focused->isAncestorOf(content)))
            << "the popover holds the focus";
        w.key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return popupGone(button); }));
        EXPECT_EQ(w.window()->activeFocusItem(), button);
        EXPECT_TRUE(waitUntil([&] { return keys->ringShown(); }));
        w.key(Qt::Key_2, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return w.workspace().section() == Nembra::SectionID::Teams; }));
        w.key(Qt::Key_1, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return w.workspace().section() == Nembra::SectionID::Assistant; }));
    }
}

// A popover opens where it fits: the last message's read status upwards, the details of the Manager chat with
// the reminder form's last button inside the window.
TEST(PopoverWindow, PopoversOpenInsideTheWindow)
{
    Demo demo;
    Window w;
    w.resize(1160, 780);
    w.signIn(demo.server);
    ASSERT_TRUE(w.openRoom(assistantRoom));
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return (bubble = w.find(QStringLiteral("bubble:$demo-read-twelve"))) && Window::shown(bubble); }));
    QQuickItem* last = NBTest::findShownItem(bubble, QStringLiteral("readStatusButton"));
    ASSERT_TRUE(last);
    // The review card under it folded, the read line stands at the foot of the timeline, where the last
    // message's stands.
    QQuickItem* header = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (header = NBTest::findShownItem(list, QStringLiteral("reviewHeader"))); }));
    w.click(header);
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        w.nextFrame();
        return w.bounds(last).bottom() > w.bounds(list).bottom() - 140;
    }));
    QTest::qWait(300);
    w.click(last);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(last); }));
    w.nextFrame();
    EXPECT_TRUE(inside(w, popupItem(last)));
    EXPECT_LT(w.bounds(popupItem(last)).bottom(), w.bounds(last).top()) << "above its read line";
    w.screenshot(QStringLiteral("popover-last-read-status"));
    w.key(Qt::Key_Escape);

    for (const QSize size : {QSize(1160, 780), QSize(1000, 560)}) {
        w.resize(size.width(), size.height());
        ASSERT_TRUE(w.openRoom(managerRoom));
        QQuickItem* details = w.find(QStringLiteral("detailsButton"));
        w.click(details);
        QQuickItem* reread = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (reread = w.findShown(QStringLiteral("重新读取提醒设置"))); }));
        w.nextFrame();
        EXPECT_TRUE(inside(w, popupItem(details)));
        // Inside the window, and inside the popover, or reached by scrolling it.
        QQuickItem* members = w.find(QStringLiteral("roomInfoMembers"));
        ASSERT_TRUE(members);
        if (!members->property("atYEnd").toBool())
            QMetaObject::invokeMethod(members, "positionViewAtEnd");
        w.nextFrame();
        const QRectF button = w.bounds(reread);
        EXPECT_TRUE(inside(w, reread));
        EXPECT_LE(button.bottom(), w.bounds(members).bottom() + 0.5) << "not cut by the panel";
        w.screenshot(QStringLiteral("popover-room-details-%1").arg(size.height()));
        w.key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return popupGone(details); }));
    }
}

TEST(PopoverWindow, TheRoomsPopoversCloseOnTheirButtonsSecondPressAndOnEscape)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    for (const QString& name : {QStringLiteral("roomListInbox"), QStringLiteral("roomInbox"), QStringLiteral("detailsButton")}) {
        pressTwiceThenEscape(w, name);
    }
    EXPECT_FALSE(timeline->members()) << "the details panel's state follows what the window shows";
}

TEST(PopoverWindow, TheSquadMenuClosesOnItsButtonsSecondPressAndOnEscape)
{
    Demo demo;
    Window w;
    w.resize(1200, 820);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(managerRoom);
    ASSERT_TRUE(timeline && timeline->managerInput());
    const QList<NBCore::SquadTemplate> templates{
        NBCore::SquadCatalog::parse(NBTest::readFile(NBTest::testDataPath(QStringLiteral("squads/research-squad.json"))),
                                    QStringLiteral("research-squad"))};
    timeline->squads()->setLoader(
        [templates](std::shared_ptr<NBCore::Cancellation>) -> QCoro::Task<QList<NBCore::SquadTemplate>> {
            co_return QList<NBCore::SquadTemplate>(templates);
        });
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("squadMenu"))); }));
    pressTwiceThenEscape(w, QStringLiteral("squadMenu"));
}

TEST(PopoverWindow, TheCompactRoomPickerClosesOnItsButtonOnEscapeAndWhenTheWindowWidens)
{
    Demo demo;
    Window w;
    w.resize(880, 780);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline && timeline->compact());
    pressTwiceThenEscape(w, QStringLiteral("roomsButton"));

    QQuickItem* button = w.find(QStringLiteral("roomsButton"));
    w.click(button);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(button); }));
    w.resize(1600, 900);
    EXPECT_TRUE(waitUntil([&] { return popupGone(button); }));
    w.nextFrame();
    w.screenshot(QStringLiteral("popover-rooms-widened"));
}

TEST(PopoverWindow, AnInboxPickInsideTheCompactRoomPickerClosesThePicker)
{
    Demo demo;
    Window w;
    w.resize(880, 780);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline && timeline->compact());
    const auto pickerShown = [&] {
        QQuickItem* list = w.find(QStringLiteral("roomsPopoverList"));
        return list && Window::shown(list);
    };
    w.click(w.find(QStringLiteral("roomsButton")));
    ASSERT_TRUE(waitUntil(pickerShown));
    QQuickItem* list = w.find(QStringLiteral("roomsPopoverList"));
    QQuickItem* tray = NBTest::findItem(list, QStringLiteral("roomListInbox"));
    ASSERT_TRUE(tray && Window::shown(tray));
    auto* inbox = qobject_cast<Nembra::InboxTray*>(tray->property("tray").value<QObject*>());
    ASSERT_TRUE(inbox);
    QString key;
    QString message;
    ASSERT_TRUE(waitUntil([&] {
        for (const Nembra::InboxEntry& entry : inbox->entries())
            if (entry.room == productGroup) {
                key = entry.id();
                message = entry.message.id();
            }
        return !key.isEmpty();
    }));
    w.click(tray);
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        entry = w.find(QStringLiteral("inboxEntry:") + key);
        return entry && Window::shown(entry);
    }));
    w.click(entry);
    EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }));
    EXPECT_TRUE(waitUntil([&] { return timeline->anchor() == message; })) << "the open room jumps to the entry";
    w.nextFrame();
    w.screenshot(QStringLiteral("popover-rooms-inbox-pick"));
}
