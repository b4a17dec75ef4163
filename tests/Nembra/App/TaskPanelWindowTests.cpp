// The task detail panel in the real window, headless: the overview of a workflow node with its
// description, result and outputs, its events, and a panel whose loads failed with "重试".
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/Inbox/InboxJump.h"
#include "Nembra/Workbench/TaskPanel.h"
#include "Nembra/Workbench/Views/WorkArea.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::SectionID;
using Nembra::WorkItemRecord;

namespace {

struct PanelWindow {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;

    PanelWindow()
    {
        w.resize(1160, 780);
        w.signIn(server);
        w.workspace().switchSection(SectionID::Work);
    }
    Nembra::TaskPanel* open(const QString& key, const QString& tab)
    {
        const WorkItemRecord* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (const WorkItemRecord& r : w.workspace().records())
                found = r.key() == key ? &r : found;
            return found != nullptr;
        }));
        w.workspace().openTask(*found);
        w.workspace().editWork([&](Nembra::WorkSelection& work) { work.tab = tab; });
        Nembra::TaskPanel* panel = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* overview = w.find(QStringLiteral("taskOverview"));
            for (QObject* at = overview; at && !panel; at = at->parent()) {
                if (auto* area = at->findChild<Nembra::WorkArea*>())
                    panel = area->panel();
            }
            return panel && !panel->loading();
        }));
        return panel;
    }
};

} // namespace

TEST(TaskPanelWindow, OverviewAndEventsOfTheDemoNode)
{
    PanelWindow p;
    Nembra::TaskPanel* panel = p.open(QStringLiteral("app-design"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->errors().isEmpty());
    EXPECT_EQ(panel->files().size(), 2);
    EXPECT_TRUE(Window::shown(p.w.find(QStringLiteral("taskOverview"))));
    p.w.click(p.w.find(QStringLiteral("taskDescriptionToggle")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskDescription"))); }));
    // The description's Markdown as rich text: a heading, bold, a bullet and a link.
    const QString description = p.w.find(QStringLiteral("taskDescription"))->property("text").toString();
    EXPECT_TRUE(description.contains(QStringLiteral("font-weight:700;\">交互设计</span>"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("href=\"https://design.nembra.local/guide\"")));
    EXPECT_FALSE(description.contains(QStringLiteral("**"))) << "the Markdown marks are read, not shown";
    p.w.screenshot(QStringLiteral("task-overview"));

    p.w.workspace().editWork([](Nembra::WorkSelection& work) { work.tab = QStringLiteral("事件"); });
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskEvent3"))); }));
    EXPECT_EQ(panel->events().size(), 4);
    EXPECT_EQ(panel->events().first().toMap().value("title").toString(), QStringLiteral("create_task · @demo:nembra.local"));
    // The Trace group loads when it opens; its entry shows the whole trace.
    p.w.click(p.w.find(QStringLiteral("traceToggle")));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = p.w.find(QStringLiteral("traceRow0"))) != nullptr && Window::shown(row); }));
    EXPECT_EQ(panel->traceRows().first().toMap().value("title").toString(), QStringLiteral("app-design · 3 项"));
    p.w.click(row);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceJSON0"))); }));
    QQuickItem* events = p.w.find(QStringLiteral("taskEvents"));
    QMetaObject::invokeMethod(events, "positionViewAtEnd");
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceJSON0"))); }));
    p.w.screenshot(QStringLiteral("task-events"));
}

TEST(TaskPanelWindow, FailedLoadsShowTheirLinesAndRetry)
{
    PanelWindow p;
    p.server.reply("GET", "/api/v1/task-rooms/!task-onboarding:nembra.local/archive", NBFixture::Reply::json(503, R"({"error":"维护中"})"));
    p.server.reply("GET", "/api/v1/tasks/login-timeout", NBFixture::Reply::json(500, R"({"error":"内部错误"})"));
    p.server.reply("GET", "/api/v1/tasks/login-timeout/meta", NBFixture::Reply::text(200, "<html>"));
    Nembra::TaskPanel* panel = p.open(QStringLiteral("login-timeout"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->errors().size(), 3);
    EXPECT_TRUE(panel->errors()[0].startsWith(QStringLiteral("房间权限 · ")));
    EXPECT_TRUE(panel->errors()[1].startsWith(QStringLiteral("概要 · ")));
    EXPECT_TRUE(panel->errors()[2].startsWith(QStringLiteral("事件 · ")));
    QQuickItem* retry = p.w.find(QStringLiteral("panelRetry"));
    ASSERT_TRUE(retry && Window::shown(retry));
    p.w.screenshot(QStringLiteral("task-errors"));
    const qsizetype before = requestsTo(p.server, "/api/v1/tasks/login-timeout");
    p.w.click(retry);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/tasks/login-timeout") == before + 1 && !panel->loading(); }));
}

TEST(TaskPanelWindow, TheRoomButtonsEnterTheTaskRoomAndTheSourceMessage)
{
    PanelWindow p;
    Nembra::TaskPanel* panel = p.open(QStringLiteral("app-ios"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    QQuickItem* room = p.w.find(QStringLiteral("enterTaskRoom"));
    QQuickItem* source = p.w.find(QStringLiteral("enterSource"));
    ASSERT_TRUE(room && source);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(room) && Window::shown(source); }));
    EXPECT_EQ(panel->sourceLabel(), QStringLiteral("进入来源会话并定位来源消息"));
    // The room view takes the jump as soon as it shows the room, so the jump is caught as it is asked.
    std::optional<Nembra::InboxJump> jump;
    QObject::connect(&p.w.workspace(), &Nembra::Workspace::inboxJumpChanged, [&] {
        if (!jump && p.w.workspace().inboxJump())
            jump = p.w.workspace().inboxJump();
    });
    p.w.click(source);
    ASSERT_TRUE(waitUntil([&] { return jump.has_value(); }));
    EXPECT_EQ(*jump, (Nembra::InboxJump{QStringLiteral("!product-group:nembra.local"), QStringLiteral("$app-kickoff")}));
    EXPECT_EQ(p.w.workspace().selected(), QStringLiteral("!product-group:nembra.local"));

    // An archived room offers no way into it.
    p.server.reply("GET", "/api/v1/task-rooms/!task-onboarding:nembra.local/archive", NBFixture::Reply::json(200, R"({"archived":true})"));
    panel = p.open(QStringLiteral("app-ios"), QStringLiteral("概要"));
    panel->retry();
    ASSERT_TRUE(waitUntil([&] { return !panel->loading() && panel->archived(); }));
    EXPECT_FALSE(panel->roomShown());
    EXPECT_TRUE(panel->sourceShown());
}
