// The popovers and menus that hang from a button, in the real window over the demo deployment: the
// button's second press closes what its first opened, Escape closes them, and the compact layout's room
// picker goes when the window widens.
#include "tests/Nembra/App/AppTestSupport.h"

#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Inbox/InboxTray.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"
#include "tests/Support/TestSupport.h"

#include <QDateTime>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString managerRoom = QStringLiteral("!manager:nembra.local");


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

} // namespace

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
