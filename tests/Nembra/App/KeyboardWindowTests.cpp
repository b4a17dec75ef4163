// The keyboard alone in the real window: Tab through the sign-in card and in the composer's multi-line editor.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/App/LoginForm.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// Tab from the password reaches the submit button, whose ring shows where the focus is.
TEST(KeyboardWindow, TabFromThePasswordRingsTheSubmitButton)
{
    Window w;
    w.app().login()->setName(QStringLiteral("demo"));
    w.app().login()->setPassword(QStringLiteral("secret"));
    QQuickItem* password = w.find(QStringLiteral("passwordField"));
    QQuickItem* submit = w.find(QStringLiteral("submitButton"));
    ASSERT_TRUE(password && submit);
    const QQuickItem* ring = NBTest::findItem(submit, QStringLiteral("focusRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isVisible());
    password->forceActiveFocus(Qt::TabFocusReason);
    w.key(Qt::Key_Tab);
    EXPECT_TRUE(submit->hasActiveFocus());
    EXPECT_TRUE(ring->isVisible());
    w.screenshot(QStringLiteral("sign-in-submit-focused"));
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
