// The keyboard alone in the real window: Tab through the sign-in card, round the signed-in window and in the
// composer's multi-line editor.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/DemoSeed.h"
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/App/LoginForm.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// The window's one focus ring, when it shows, rings the item: its rectangle holds the item's, or that of
// the part the item names for it (a message's column).
bool ringed(const Window& w, const QQuickItem* item)
{
    const QQuickItem* ring = w.find(QStringLiteral("focusRing"));
    const auto* area = item->property("ringArea").value<QQuickItem*>();
    return ring && Window::shown(ring) && w.bounds(ring).contains(w.bounds(area ? area : item));
}

// Tab from the password reaches the submit button, which the ring then shows.
TEST(KeyboardWindow, TabFromThePasswordRingsTheSubmitButton)
{
    Window w;
    w.app().login()->setName(QStringLiteral("demo"));
    w.app().login()->setPassword(QStringLiteral("secret"));
    QQuickItem* password = w.find(QStringLiteral("passwordField"));
    QQuickItem* submit = w.find(QStringLiteral("submitButton"));
    ASSERT_TRUE(password && submit);
    EXPECT_FALSE(ringed(w, submit));
    password->forceActiveFocus(Qt::TabFocusReason);
    w.key(Qt::Key_Tab);
    EXPECT_TRUE(submit->hasActiveFocus());
    w.nextFrame();
    EXPECT_TRUE(ringed(w, submit));
    w.screenshot(QStringLiteral("sign-in-submit-focused"));
}

// What a user hears for the focused control: its accessible name, else its text or its placeholder.
QString label(QQuickItem* item)
{
    for (const QString& text : {Window::accessibleName(item), item->property("text").toString(),
                                item->property("placeholderText").toString()})
        if (!text.isEmpty())
            return text;
    return item->objectName();
}

// Which part of the window the item is in, from the leading edge and the top: the sidebar, the room list
// column, the room header, the conversation, the composer.
enum class Region { Sidebar, RoomList, Header, Conversation, Composer };

Region regionOf(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        const QString name = at->objectName();
        if (name == u"sidebar")
            return Region::Sidebar;
        if (name == u"roomListColumn")
            return Region::RoomList;
        if (name == u"composerSlot")
            return Region::Composer;
        if (name == u"timelineList")
            return Region::Conversation;
    }
    return Region::Header;
}

// Tab from the composer goes round the whole window and back, in the visual order: the sidebar top to bottom
// (with the assistant list and its search in the assistant section), the room list with its search, the
// header left to right, the conversation's controls in reading order, then the composer; each focused control
// shows on screen with the ring round it, and none twice. Shift+Tab goes the same way backwards.
TEST(KeyboardWindow, TabGoesRoundTheWindowInVisualOrderAndRingsEveryControl)
{
    struct Case {
        const char* name;
        int section;
        const char* room;
        // The labels from the sidebar to the header's last button, each the start of the focused label.
        QStringList before;
        QStringList composer;
        // A card that the room's conversation shows with its controls, or nothing.
        const char* card;
        // Controls of the conversation that Tab reaches.
        QStringList conversationHas;
    };
    const QList<Case> cases{
        {"a team's room", 1, "!product-group:nembra.local",
         {"助手", "我的团队", "工作台", "林晓", "待处理和提醒", "搜索", "接受", "拒绝", "产品研发", "市场增长", "隐藏会话列表",
          "上次读到这里", "本会话的待处理和提醒", "搜索当前房间", "团队关联任务", "会话详情"},
         {"添加附件", "提及成员", "代码助手 · 上下文用量", "输入消息", "语音识别设置", "语音输入"}, "questionCard",
         {"保留", "补充说明", "周五", "允许本次", "停止"}},
        {"an assistant chat", 0, "!assistant:nembra.local",
         {"助手", "搜索助手", "待处理和提醒", "平台助手 · default", "平台助手 · Nembra", "产品研发助手", "市场增长助手", "我的团队",
          "工作台", "林晓", "返回", "本会话的待处理和提醒", "搜索当前房间", "会话任务", "会话文件", "会话详情"},
         {"添加附件", "上下文用量", "输入消息", "语音识别设置", "语音输入"}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Demo demo;
        Window w;
        w.signIn(demo.server);
        w.app().switchSection(c.section);
        QQuickItem* editor = nullptr;
        ASSERT_TRUE(w.openRoom(QString::fromLatin1(c.room), [&](Nembra::RoomTimeline&) {
            editor = w.find(QStringLiteral("composerEditor"));
            const QQuickItem* microphone = w.find(QStringLiteral("voiceMicrophone"));
            return editor && Window::shown(editor) && (!c.card || w.find(QString::fromLatin1(c.card))) && microphone
                && Window::shown(microphone);
        }));
        editor->forceActiveFocus();
        // The composer lays out its expanded row with the next frame.
        w.nextFrame();

        QList<QQuickItem*> cycle;
        for (int presses = 0; presses < 100; ++presses) {
            w.key(Qt::Key_Tab);
            w.nextFrame();
            QQuickItem* focused = w.window()->activeFocusItem();
            ASSERT_NE(focused, nullptr);
            EXPECT_TRUE(ringed(w, focused)) << label(focused).toStdString() << " ring shown " << Window::shown(w.find(QStringLiteral("focusRing")))
                << " ring " << w.bounds(w.find(QStringLiteral("focusRing"))).y() << "+" << w.bounds(w.find(QStringLiteral("focusRing"))).height()
                << " item " << w.bounds(focused).y() << "+" << w.bounds(focused).height();
            if (focused == editor)
                break;
            for (const char* shot : {"我的团队", "搜索会话", "会话详情", "保留", "补充说明"})
                if (label(focused) == QString::fromUtf8(shot) && !cycle.contains(focused))
                    w.screenshot(QStringLiteral("keyboard-%1-%2").arg(c.section).arg(cycle.size()));
            EXPECT_FALSE(cycle.contains(focused)) << "twice: " << label(focused).toStdString();
            cycle.append(focused);
        }
        cycle.append(editor);
        ASSERT_EQ(w.window()->activeFocusItem(), editor) << "Tab comes back to the editor";

        // From the sidebar's first control: the editor's followers are the composer's last ones.
        const qsizetype sidebarStart = std::find_if(cycle.begin(), cycle.end(), [](QQuickItem* item) {
            return regionOf(item) == Region::Sidebar;
        }) - cycle.begin();
        QList<QQuickItem*> order = cycle.mid(sidebarStart) + cycle.mid(0, sidebarStart);
        QStringList labels;
        for (QQuickItem* item : order)
            labels.append(label(item));
        SCOPED_TRACE(labels.join(u" | ").toStdString());
        for (qsizetype i = 1; i < order.size(); ++i)
            EXPECT_LE(int(regionOf(order[i - 1])), int(regionOf(order[i]))) << labels[i].toStdString();
        ASSERT_GE(labels.size(), c.before.size() + c.composer.size());
        for (qsizetype i = 0; i < c.before.size(); ++i)
            EXPECT_TRUE(labels[i].startsWith(c.before[i])) << labels[i].toStdString() << " for " << c.before[i].toStdString();
        const QStringList last = labels.mid(labels.size() - c.composer.size());
        for (qsizetype i = 0; i < c.composer.size(); ++i)
            EXPECT_TRUE(last[i].startsWith(c.composer[i])) << last[i].toStdString() << " for " << c.composer[i].toStdString();
        // The conversation's controls in reading order, all inside the conversation's view. The message list
        // is one stop of its own before them, entered at a message in view.
        const QQuickItem* list = w.find(QStringLiteral("timelineList"));
        ASSERT_NE(list, nullptr);
        const QRectF view = w.bounds(list);
        QList<QQuickItem*> conversation;
        QList<QQuickItem*> messages;
        for (QQuickItem* item : order)
            if (regionOf(item) == Region::Conversation)
                (item->objectName().startsWith(u"bubble:") ? messages : conversation).append(item);
        ASSERT_EQ(messages.size(), 1) << "the message list is one stop";
        EXPECT_TRUE(view.contains(w.bounds(messages.first()).center()));
        EXPECT_EQ(labels.indexOf(label(messages.first())), c.before.size()) << "the list comes after the header";
        for (const QString& control : c.conversationHas)
            EXPECT_TRUE(labels.contains(control)) << control.toStdString();
        if (c.card) {
            EXPECT_GE(conversation.size(), 3) << "the card's controls";
        }
        for (qsizetype i = 0; i < conversation.size(); ++i) {
            const QRectF at = w.bounds(conversation[i]);
            EXPECT_TRUE(view.contains(at.center())) << label(conversation[i]).toStdString();
            if (i == 0)
                continue;
            const QRectF before = w.bounds(conversation[i - 1]);
            const bool below = at.top() >= before.bottom() - 1;
            const bool beside = at.top() < before.bottom() && at.left() >= before.right() - 1;
            EXPECT_TRUE(below || beside) << label(conversation[i]).toStdString() << " after " << label(conversation[i - 1]).toStdString();
        }

        // Shift+Tab goes the same way back.
        QList<QQuickItem*> backwards;
        for (qsizetype i = 0; i < cycle.size(); ++i) {
            w.key(Qt::Key_Backtab, Qt::ShiftModifier);
            backwards.prepend(w.window()->activeFocusItem());
        }
        QStringList backLabels;
        for (QQuickItem* item : backwards)
            backLabels.append(item ? label(item) : QStringLiteral("-"));
        EXPECT_EQ(backwards.first(), editor) << backLabels.join(u" | ").toStdString();
        EXPECT_EQ(backwards.mid(1), cycle.mid(0, cycle.size() - 1)) << backLabels.join(u" | ").toStdString();
    }
}

// Tab and Shift+Tab move the focus out of the editor and back, typing nothing; Ctrl+Tab types a tab.
TEST(KeyboardWindow, TabLeavesTheComposersEditorAndOnlyCtrlTabTypesATab)
{
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;
    w.signIn(server);
    const QString room = QStringLiteral("!product-group:nembra.local");
    w.workspace().openRoom(room);
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        editor = w.find(QStringLiteral("composerEditor"));
        return timeline && timeline->roomID() == room && editor && Window::shown(editor);
    }));
    editor->forceActiveFocus();
    for (const QChar c : QStringLiteral("ab"))
        QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QString(c), Qt::NoModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->property("text").toString(), QStringLiteral("ab"));

    w.key(Qt::Key_Tab);
    EXPECT_FALSE(editor->hasActiveFocus()) << "Tab moves on";
    const QQuickItem* next = w.window()->activeFocusItem();
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(editor->property("text").toString(), QStringLiteral("ab"));
    w.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(editor->hasActiveFocus()) << "Shift+Tab comes back";
    w.key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(editor->hasActiveFocus());
    EXPECT_EQ(editor->property("text").toString(), QStringLiteral("ab\t"));
    w.screenshot(QStringLiteral("composer-after-tabs"));
}

} // namespace

namespace {

// Presses Tab until the focused item answers `wanted`, each focused item ringed; the item, or nullptr
// after a round of 80 presses.
QQuickItem* tabTo(Window& w, const std::function<bool(QQuickItem*)>& wanted)
{
    for (int presses = 0; presses < 80; ++presses) {
        w.key(Qt::Key_Tab);
        w.nextFrame();
        QQuickItem* focused = w.window()->activeFocusItem();
        if (focused && wanted(focused)) {
            EXPECT_TRUE(ringed(w, focused)) << focused->objectName().toStdString();
            return focused;
        }
    }
    return nullptr;
}

bool named(QQuickItem* item, const QString& prefix)
{
    return item->objectName().startsWith(prefix);
}

// The work area by keys alone: Tab reaches a task card, Return opens it; its tabs take Space and Return;
// the page tab of 我的文件 opens the library, whose file opens its preview with Return and closes with
// Escape. A reader's press action opens a card too.
TEST(KeyboardWindow, TheWorkAreaByKeysAlone)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.key(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return w.findShown(QStringLiteral("任务看板")) && w.find(QStringLiteral("boardSearch")); }));

    QQuickItem* card = tabTo(w, [](QQuickItem* item) { return named(item, QStringLiteral("card-")); });
    ASSERT_TRUE(card) << "Tab reaches a task card";
    const QString task = card->objectName().mid(5);
    w.screenshot(QStringLiteral("keyboard-work-card"));
    w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.find(QStringLiteral("backToBoard")); }));
    EXPECT_EQ(w.workspace().work().task, task);

    for (const auto& [tab, key] : {std::pair{"拓扑", Qt::Key_Space}, std::pair{"事件", Qt::Key_Return}, std::pair{"概要", Qt::Key_Enter}}) {
        SCOPED_TRACE(tab);
        const QString name = QStringLiteral("panelTab-") + QString::fromUtf8(tab);
        ASSERT_TRUE(tabTo(w, [&](QQuickItem* item) { return item->objectName() == name; }));
        w.key(key);
        const QQuickItem* shown = w.find(QString::fromUtf8(tab) == u"拓扑" ? QStringLiteral("taskMap")
                                         : QString::fromUtf8(tab) == u"事件" ? QStringLiteral("taskEvents")
                                                                           : QStringLiteral("taskOverview"));
        EXPECT_TRUE(waitUntil([&] { return shown && Window::shown(shown); }));
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(w.find(name))->state().selected);
    }
    w.screenshot(QStringLiteral("keyboard-work-task"));

    ASSERT_TRUE(tabTo(w, [](QQuickItem* item) { return item->objectName() == u"workTab2"; }));
    w.key(Qt::Key_Return);
    QQuickItem* file = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* row = w.find(QStringLiteral("libraryRows"));
        return row && Window::shown(row) && w.findShown(QStringLiteral("笔记.md"));
    }));
    file = tabTo(w, [](QQuickItem* item) { return named(item, QStringLiteral("libraryRow")) && !item->property("directory").toBool(); });
    ASSERT_TRUE(file) << "Tab reaches a file of 我的文件";
    const QString path = file->property("path").toString();
    w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().preview().has_value(); }));
    EXPECT_EQ(w.workspace().preview()->path, path);
    w.screenshot(QStringLiteral("keyboard-work-preview"));
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().preview().has_value(); })) << "Escape closes the preview";

    // The reader's press on the card opens it again from the board.
    w.click(w.find(QStringLiteral("workTab0")));
    ASSERT_TRUE(waitUntil([&] { return w.find(QStringLiteral("backToBoard")); }));
    w.click(w.find(QStringLiteral("backToBoard")));
    QQuickItem* first = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        first = w.find(QStringLiteral("card-") + task);
        return first && Window::shown(first);
    }));
    QAccessible::queryAccessibleInterface(first)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(waitUntil([&] { return w.workspace().work().task == task; })) << "the reader's press opens the card";
}

// A room row opens with Return and Enter as with Space.
TEST(KeyboardWindow, ReturnAndEnterOpenARoomRow)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.app().switchSection(1);
    ASSERT_TRUE(w.openRoom(QStringLiteral("!product-group:nembra.local")));
    for (const auto& [room, key] : {std::pair{"市场增长", Qt::Key_Return}, std::pair{"产品研发", Qt::Key_Enter}}) {
        SCOPED_TRACE(room);
        QQuickItem* row = tabTo(w, [&](QQuickItem* item) { return Window::accessibleName(item) == QString::fromUtf8(room); });
        ASSERT_TRUE(row);
        w.key(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        const auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        EXPECT_TRUE(waitUntil([&] {
            timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
            return timeline && timeline->title() == QString::fromUtf8(room);
        }));
    }
}

// Up and Down in the room list move the ringed focus one room at a time in the order the rows show,
// and keep it on the first or the last room at either end.
TEST(KeyboardWindow, UpAndDownStepThroughTheRoomRowsAndStopAtTheEnds)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    // The teams' column list and the assistants' list in the sidebar.
    for (const auto& [section, room] : {std::pair{1, "!product-group:nembra.local"}, std::pair{0, "!manager:nembra.local"}}) {
        SCOPED_TRACE(section);
        w.app().switchSection(section);
        ASSERT_TRUE(w.openRoom(QString::fromUtf8(room)));
        // The rooms' rows of the list on show, as the eye reads them.
        QList<QQuickItem*> rooms;
        for (QQuickItem* list : NBTest::itemsOf<QQuickItem>(w.window()->contentItem()))
            if (list->objectName() == u"roomRows" && Window::shown(list))
                for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(list))
                    if (item->inherits("QQuickAbstractButton") && item->property("row").isValid() && Window::shown(item))
                        rooms.append(item);
        std::sort(rooms.begin(), rooms.end(), [&](QQuickItem* a, QQuickItem* b) { return w.bounds(a).y() < w.bounds(b).y(); });
        ASSERT_GE(rooms.size(), 2);
        QStringList order;
        for (QQuickItem* row : rooms)
            order.append(Window::accessibleName(row));
        ASSERT_TRUE(tabTo(w, [&](QQuickItem* item) { return Window::accessibleName(item) == order.first(); }));

        const auto focusedName = [&] {
            QQuickItem* focused = w.window()->activeFocusItem();
            return focused ? Window::accessibleName(focused) : QString();
        };
        const auto expectRinged = [&](const QString& name) {
            w.nextFrame();
            EXPECT_EQ(focusedName(), name);
            QQuickItem* focused = w.window()->activeFocusItem();
            EXPECT_TRUE(focused && ringed(w, focused)) << name.toStdString();
        };
        w.key(Qt::Key_Up);
        expectRinged(order.first());
        for (const QString& name : order.mid(1)) {
            w.key(Qt::Key_Down);
            expectRinged(name);
        }
        w.key(Qt::Key_Down);
        expectRinged(order.last());
        w.screenshot(QStringLiteral("room-list-down-to-the-last-room-%1").arg(section));
        for (const QString& name : QList<QString>(order.rbegin() + 1, order.rend())) {
            w.key(Qt::Key_Up);
            expectRinged(name);
        }
    }
}

// Return in the assistant search opens the one chat it narrowed the list to, and nothing while it leaves
// several.
TEST(KeyboardWindow, ReturnInTheSearchOpensItsOnlyMatch)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.app().switchSection(0);
    ASSERT_TRUE(w.openRoom(QStringLiteral("!manager:nembra.local")));
    const auto title = [&] {
        const auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        return timeline ? timeline->title() : QString();
    };
    const QString before = title();
    const struct {
        const char* typed;
        bool opens;
    } cases[]{{"平台", false}, {"nembra", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QQuickItem* field = w.findShown(QStringLiteral("搜索助手"));
        ASSERT_TRUE(field);
        field->forceActiveFocus(Qt::TabFocusReason);
        QMetaObject::invokeMethod(field, "selectAll");
        for (const QChar letter : QString::fromUtf8(c.typed))
            QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QString(letter), Qt::NoModifier);
        w.key(Qt::Key_Return);
        if (c.opens)
            EXPECT_TRUE(waitUntil([&] { return title() != before && title().contains(u"Nembra"); })) << title().toStdString();
        else
            EXPECT_EQ(title(), before);
    }
}

// A message by keys alone: Tab enters the message list at a message in view, Up moves to the one before;
// Shift+F10 and the menu key open its menu; Escape or 复制 closes it with the keys back on the message, ringed; its
// 引用回复 quotes it, and the reply sent names that message. A menu the pointer opened hands the keys back
// to the editor.
TEST(KeyboardWindow, AMessageItsMenuAndAReplyByKeysAlone)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.app().switchSection(1);
    Nembra::RoomTimeline* timeline = w.openRoom(NBFixture::DemoSeed::growthGroup);
    ASSERT_TRUE(timeline);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    const auto isMessage = [](QQuickItem* item) { return named(item, QStringLiteral("bubble:")); };
    QQuickItem* bubble = tabTo(w, isMessage);
    ASSERT_TRUE(bubble) << "Tab reaches a message";
    EXPECT_TRUE(list->property("atYEnd").toBool()) << "entering the list moves nothing";
    const QStringList keys = [&] {
        QStringList all;
        for (const auto& row : timeline->rows()->rows())
            all.append(row.key);
        return all;
    }();
    const qsizetype entered = keys.indexOf(bubble->objectName().mid(7));
    ASSERT_GT(entered, 0);
    w.key(Qt::Key_Up);
    w.nextFrame();
    bubble = w.window()->activeFocusItem();
    ASSERT_TRUE(bubble && isMessage(bubble));
    EXPECT_EQ(keys.indexOf(bubble->objectName().mid(7)), entered - 1) << "Up moves to the message before";
    EXPECT_TRUE(ringed(w, bubble));
    w.screenshot(QStringLiteral("keyboard-message-focused"));
    const QString event = bubble->objectName().mid(7);
    const auto menuItem = [&](const QString& action) -> QQuickItem* {
        QQuickItem* item = w.find(QStringLiteral("menu:") + action);
        return item && Window::shown(item) ? item : nullptr;
    };

    // Each key opens the menu; Escape closes it, and so does 复制, which copies the message.
    for (const auto& [key, modifiers, copy] : {std::tuple{Qt::Key_F10, Qt::ShiftModifier, false}, std::tuple{Qt::Key_Menu, Qt::NoModifier, true}}) {
        SCOPED_TRACE(key);
        w.key(key, modifiers);
        ASSERT_TRUE(waitUntil([&] { return menuItem(QStringLiteral("quote")); })) << "the key opens the message's menu";
        for (const char* action : {"copy", "thread"})
            EXPECT_TRUE(menuItem(QString::fromLatin1(action))) << action;
        if (copy) {
            for (int presses = 0; presses < 8 && w.window()->activeFocusItem() != menuItem(QStringLiteral("copy")); ++presses)
                w.key(Qt::Key_Down);
            ASSERT_EQ(w.window()->activeFocusItem(), menuItem(QStringLiteral("copy")));
            QGuiApplication::clipboard()->clear();
            w.key(Qt::Key_Return);
            EXPECT_TRUE(waitUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
        } else {
            w.key(Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !menuItem(QStringLiteral("quote")); })) << "the menu closes";
        w.nextFrame();
        EXPECT_EQ(w.window()->activeFocusItem(), bubble) << "the keys are back on the message";
        EXPECT_TRUE(ringed(w, bubble));
    }
    w.screenshot(QStringLiteral("keyboard-message-menu-closed"));

    w.key(Qt::Key_Menu);
    ASSERT_TRUE(waitUntil([&] { return menuItem(QStringLiteral("quote")); }));
    w.screenshot(QStringLiteral("keyboard-message-menu"));
    for (int presses = 0; presses < 8 && w.window()->activeFocusItem() != menuItem(QStringLiteral("quote")); ++presses)
        w.key(Qt::Key_Down);
    ASSERT_EQ(w.window()->activeFocusItem(), menuItem(QStringLiteral("quote")));
    w.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("contextBanner"))); }));
    ASSERT_TRUE(waitUntil([&] { return w.window()->activeFocusItem()->objectName() == u"composerEditor"; }))
        << "the keys go to the editor";
    w.nextFrame();
    EXPECT_TRUE(ringed(w, w.window()->activeFocusItem()));
    w.screenshot(QStringLiteral("keyboard-message-quoting"));
    QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QStringLiteral("好"), Qt::NoModifier);
    w.key(Qt::Key_Return);
    QByteArray sent;
    ASSERT_TRUE(waitUntil([&] {
        for (const NBFixture::RecordedRequest& request : demo.server.requests())
            if (request.method == "PUT" && request.path.contains("/send/m.room.message/"))
                sent = request.body;
        return !sent.isEmpty();
    }));
    const QJsonObject content = QJsonDocument::fromJson(sent).object();
    EXPECT_EQ(content["m.relates_to"].toObject()["m.in_reply_to"].toObject()["event_id"].toString(), event);
    EXPECT_TRUE(content["body"].toString().endsWith(u"好"));

    // A menu the pointer opened gives the keys back where they were: the editor.
    QQuickItem* editor = w.window()->activeFocusItem();
    ASSERT_EQ(editor->objectName(), u"composerEditor");
    const QRectF view = w.bounds(list);
    QQuickItem* pointed = nullptr;
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (isMessage(row) && Window::shown(row) && view.contains(w.bounds(row).center()))
            pointed = row;
    ASSERT_TRUE(pointed);
    QTest::mouseClick(w.window(), Qt::RightButton, {}, w.bounds(pointed).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return menuItem(QStringLiteral("quote")); }));
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !menuItem(QStringLiteral("quote")); }));
    EXPECT_EQ(w.window()->activeFocusItem(), editor);
}

} // namespace
