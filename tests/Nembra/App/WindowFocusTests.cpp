// The focus state that read markers ask: true while one of the application's windows has the focus.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/WindowFocus.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace NBAppTest;

TEST(WindowFocus, FollowsTheFocusedWindow)
{
    ensureApplication();
    const Nembra::WindowFocus focus;
    QSignalSpy changes(&focus, &Nembra::FocusState::stateChanged);
    auto window = std::make_unique<QWindow>();
    window->resize(200, 100);
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    EXPECT_FALSE(focus.hasKeyWindow());

    window->show();
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window.get(); }));
    EXPECT_TRUE(focus.hasKeyWindow());
    EXPECT_TRUE(focus.active());
    EXPECT_EQ(focus.applicationState(), Nembra::FocusState::ApplicationState::Active);
    // Whoever reads the state learns that it changed.
    EXPECT_GE(changes.size(), 1);
    changes.clear();

    // With its last window gone the application has no key window.
    window.reset();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    EXPECT_FALSE(focus.hasKeyWindow());
    EXPECT_GE(changes.size(), 1);
}
