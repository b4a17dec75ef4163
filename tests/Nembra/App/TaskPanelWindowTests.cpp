// The task detail panel in the real window, headless: the overview of a workflow node with its
// description, result and outputs, its events, and a panel whose loads failed with "重试".
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Support/ItemTree.h"

#include "FixtureDeployment/DemoSeed.h"
#include "Nembra/Workspace/InboxJump.h"
#include "Nembra/Workbench/BoardStage.h"
#include "Nembra/Workbench/TaskPanel.h"
#include "Nembra/Workbench/Views/WorkArea.h"
#include "Nembra/Workspace/Workspace.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QDateTime>
#include <QFont>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::SectionID;
using Nembra::WorkItemRecord;

namespace {

// What a column of Markdown rows shows: each line's text, a line each.
QString linesOf(QQuickItem* column)
{
    // The text of a rich text edit is its HTML, so callers can look for tags and styles as well as
    // words. Items of other types, such as the rows around the text, are passed over.
    QStringList lines;
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(column))
        if (item->inherits("QQuickTextEdit"))
            lines.append(item->property("text").toString());
    return lines.join(u'\n');
}

// The server is declared first because the deployment and the signed-in window both use it;
// destruction runs the other way, so the window is gone before the routes and the server are.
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
        // The task is opened before the tab is chosen, so the tab set here is the one that stands
        // when the panel appears.
        w.workspace().openTask(*found);
        w.workspace().editWork([&](Nembra::WorkSelection& work) { work.tab = tab; });
        Nembra::TaskPanel* panel = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // Climbs from the overview through its object parents and searches below each for a
            // work area that has a panel. While the overview does not exist yet, the loop does not
            // run and the next poll tries again. Once a panel is found it is kept, and the polls
            // go on only until its loads have ended.
            QQuickItem* overview = w.find(QStringLiteral("taskOverview"));
            for (QObject* at = overview; at && !panel; at = at->parent()) {
                if (auto* area = at->findChild<Nembra::WorkArea*>())
                    panel = area->panel();
            }
            return panel && !panel->loading();
        }));
        // May be null after a timeout, which is recorded above without ending the test; each
        // caller therefore asserts it.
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
    // The description starts folded, and its rows can be read only once the toggle has opened it.
    p.w.click(p.w.find(QStringLiteral("taskDescriptionToggle")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskDescription"))); }));
    // The description's Markdown as the preview's document rows: a heading, bold, a bullet and a link.
    const QString description = linesOf(p.w.find(QStringLiteral("taskDescription")));
    EXPECT_TRUE(description.contains(QStringLiteral("font-weight:700;\">交互设计</span>"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("href=\"https://design.nembra.local/guide\"")));
    EXPECT_FALSE(description.contains(QStringLiteral("**"))) << "the Markdown marks are read, not shown";
    p.w.screenshot(QStringLiteral("task-overview"));

    p.w.workspace().editWork([](Nembra::WorkSelection& work) { work.tab = QStringLiteral("事件"); });
    // Rows are numbered from 0, so "taskEvent3" is the fourth and last of the four events counted
    // below.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskEvent3"))); }));
    EXPECT_EQ(panel->events().size(), 4);
    EXPECT_EQ(panel->events().first().toMap().value("title").toString(), QStringLiteral("create_task · @demo:nembra.local"));
    // The Trace group loads when it opens; its entry shows the whole trace.
    p.w.click(p.w.find(QStringLiteral("traceToggle")));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = p.w.find(QStringLiteral("traceRow0"))) != nullptr && Window::shown(row); }));
    // The count in the title is that of the trace's observations: the demo trace of this task
    // holds three.
    EXPECT_EQ(panel->traceRows().first().toMap().value("title").toString(), QStringLiteral("app-design · 3 项"));
    p.w.click(row);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceJSON0"))); }));
    QQuickItem* events = p.w.find(QStringLiteral("taskEvents"));
    // The list is a QML type, so its method is called by name. The opened JSON makes the list
    // longer and may lie below the visible part, and the item is looked up again after the jump.
    QMetaObject::invokeMethod(events, "positionViewAtEnd");
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceJSON0"))); }));
    p.w.screenshot(QStringLiteral("task-events"));
}

TEST(TaskPanelWindow, FailedLoadsShowTheirLinesAndRetry)
{
    PanelWindow p;
    // All three replies are set before the panel opens, so its first load meets them. They fail in
    // different ways: two by status, the third with a 200 whose body is not JSON, which must count
    // as a failure too.
    p.server.reply("GET", "/api/v1/task-rooms/!task-onboarding:nembra.local/archive", NBFixture::Reply::json(503, R"({"error":"维护中"})"));
    p.server.reply("GET", "/api/v1/tasks/login-timeout", NBFixture::Reply::json(500, R"({"error":"内部错误"})"));
    p.server.reply("GET", "/api/v1/tasks/login-timeout/meta", NBFixture::Reply::text(200, "<html>"));
    Nembra::TaskPanel* panel = p.open(QStringLiteral("login-timeout"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->errors().size(), 3);
    // The lines stand in a fixed order of permission, overview and events, matching the three
    // replies above; the tab checks below rely on it when they take index 2 for the events line.
    EXPECT_TRUE(panel->errors()[0].startsWith(QStringLiteral("房间权限 · ")));
    EXPECT_TRUE(panel->errors()[1].startsWith(QStringLiteral("概要 · ")));
    EXPECT_TRUE(panel->errors()[2].startsWith(QStringLiteral("事件 · ")));
    QQuickItem* retry = p.w.find(QStringLiteral("panelRetry"));
    ASSERT_TRUE(retry && Window::shown(retry));
    p.w.screenshot(QStringLiteral("task-errors"));
    // The count is compared with exactly one more: a retry asks for the detail once, and a doubled
    // request would make the wait fail.
    const qsizetype before = requestsTo(p.server, "/api/v1/tasks/login-timeout");
    p.w.click(retry);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/tasks/login-timeout") == before + 1 && !panel->loading(); }));

    // The lines and "重试" stand above every tab, not only the overview.
    for (const QString& tab : {QStringLiteral("事件"), QStringLiteral("拓扑")}) {
        p.w.click(p.w.find(QStringLiteral("panelTab-") + tab));
        ASSERT_TRUE(waitUntil([&] { return p.w.workspace().work().tab == tab; }));
        for (const QString& name : {QStringLiteral("panelError0"), QStringLiteral("panelError2"), QStringLiteral("panelRetry")})
            EXPECT_TRUE(waitUntil([&] { return Window::shown(p.w.find(name)); })) << tab.toStdString() << " " << name.toStdString();
        // The item must show the very line the panel holds, so that the text on the tab cannot lag
        // behind the panel's state.
        EXPECT_EQ(p.w.find(QStringLiteral("panelError2"))->property("text").toString(), panel->errors()[2]);
        p.w.screenshot(QStringLiteral("task-errors-") + tab);
    }
    // By now the topology tab is open, so this shows that the retry also works away from the
    // overview and asks again for the events, not just the detail.
    const qsizetype again = requestsTo(p.server, "/api/v1/tasks/login-timeout/meta");
    p.w.click(p.w.find(QStringLiteral("panelRetry")));
    EXPECT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/tasks/login-timeout/meta") > again && !panel->loading(); }));
}

namespace {

// Drags across the item from near its left edge to near its right, as a user selects a line of text;
// returns what the item then holds selected.
QString dragAcross(Window& w, QQuickItem* item)
{
    // A frame is drawn first so that the layout is settled; the drag uses window coordinates,
    // which a later move of the item would make wrong.
    w.nextFrame();
    const QRectF at = w.bounds(item);
    // The drag stays on the first line of a text with several: an item 40 high is entered 7 below
    // its top, and one only 10 high at its middle, 5 below. The 2 pixels at either side keep both
    // ends inside the item.
    const QPoint from(int(at.left()) + 2, int(at.top() + std::min(at.height() / 2, 7.0)));
    const QPoint to(int(at.right()) - 2, from.y());
    QTest::mousePress(w.window(), Qt::LeftButton, {}, from);
    // The pointer moves in steps, as a hand does, instead of jumping from press to release. The
    // last step, 6/6, lands exactly on the release point: across 120 pixels the moves fall at 20,
    // 40, 60, 80, 100 and 120.
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(w.window(), from + (to - from) * step / 6);
    QTest::mouseRelease(w.window(), Qt::LeftButton, {}, to);
    // Events still queued are handled before the selection is read.
    QCoreApplication::processEvents();
    return item->property("selectedText").toString();
}

} // namespace

TEST(TaskPanelWindow, ThePanelsTextsCanBeSelected)
{
    PanelWindow p;
    Nembra::TaskPanel* panel = p.open(QStringLiteral("app-design"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    p.w.click(p.w.find(QStringLiteral("taskDescriptionToggle")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskKey"))); }));
    const QStringList overview{QStringLiteral("taskSectionTitle-line"), QStringLiteral("taskKey"), QStringLiteral("taskResultMarkdown"),
                               QStringLiteral("taskResultBody")};
    for (const QString& name : overview) {
        // For a column the loop below swaps in its first text line. From then on the variable is
        // itself a text edit, so the remaining lines no longer match; a name that already belongs
        // to a text edit is used as it is.
        QQuickItem* text = p.w.find(name);
        // A Markdown column is selected line by line.
        for (QQuickItem* line : NBTest::itemsOf<QQuickItem>(text))
            if (!text->inherits("QQuickTextEdit") && line->inherits("QQuickTextEdit"))
                text = line;
        ASSERT_TRUE(text && Window::shown(text)) << name.toStdString();
        EXPECT_FALSE(dragAcross(p.w, text).isEmpty()) << name.toStdString();
    }
    // The owner, the team and the span as the controller stores them: the span starts with the very text of
    // the first event's time.
    EXPECT_EQ(p.w.find(QStringLiteral("taskSectionTitle-line"))->property("text").toString(),
              NBFixture::DemoSeed::productLead + QStringLiteral("  ·  product"));
    const QString span = p.w.find(QStringLiteral("taskSectionTitle-notice"))->property("text").toString();
    // The pattern covers the whole text, two UTC times to the second with an arrow between them,
    // and captures the first. The events tab below must show that same text at the start of its
    // first event, so neither place may reformat it.
    static const QRegularExpression stored(QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) → \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"));
    const QRegularExpressionMatch match = stored.match(span);
    ASSERT_TRUE(match.hasMatch()) << span.toStdString();
    p.w.screenshot(QStringLiteral("task-selected-text"));

    p.w.click(p.w.find(QStringLiteral("panelTab-事件")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskEventDetail0"))); }));
    for (const QString& name : {QStringLiteral("taskEventTitle0"), QStringLiteral("taskEventDetail0")})
        EXPECT_FALSE(dragAcross(p.w, p.w.find(name)).isEmpty()) << name.toStdString();
    EXPECT_TRUE(p.w.find(QStringLiteral("taskEventDetail0"))->property("text").toString().startsWith(match.captured(1)));
    p.w.click(p.w.find(QStringLiteral("traceToggle")));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = p.w.find(QStringLiteral("traceRow0"))) != nullptr && Window::shown(row); }));
    p.w.click(row);
    // The opened trace can lie below the visible part, and an item out of view cannot be waited
    // for as shown.
    QMetaObject::invokeMethod(p.w.find(QStringLiteral("taskEvents")), "positionViewAtEnd");
    QQuickItem* trace = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (trace = p.w.find(QStringLiteral("traceJSON0"))) != nullptr && Window::shown(trace); }));
    // The opened trace grows the list's footer when its layouts are polished, just before a frame is drawn:
    // the end is the end of what that frame shows.
    p.w.nextFrame();
    QMetaObject::invokeMethod(p.w.find(QStringLiteral("taskEvents")), "positionViewAtEnd");
    p.w.nextFrame();
    // A drag from the first line's start to past the last line's end selects the whole trace, and "复制" copies
    // it: both are the JSON object the controller sent.
    const QRectF at = p.w.bounds(trace);
    // The mouse can only be pressed and released inside the window. If a part of the trace were
    // cut off, the drag would miss lines and the comparison would fail for the wrong reason.
    ASSERT_TRUE(QRectF(QPointF(0, 0), p.w.window()->size()).contains(at)) << "the whole trace in view";
    const QPoint from(int(at.left()) + 1, int(at.top()) + 3);
    // Ends near the lower right corner, within the last line and beyond its text, so that the
    // closing brace is selected too.
    const QPoint to(int(at.right()) - 2, int(at.bottom()) - 2);
    QTest::mousePress(p.w.window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(p.w.window(), from + (to - from) * step / 8);
    QTest::mouseRelease(p.w.window(), Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
    // Text that is not complete JSON parses to an empty object, so a selection lacking even one
    // brace gives false. The third observation is read only after the count is known to be three.
    const auto isTheTrace = [](const QString& text) {
        const QJsonObject trace = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonArray observations = trace.value(u"observations").toArray();
        return trace.value(u"task_id").toString() == u"app-design" && trace.value(u"trace_id").toString() == u"trace-app-design" &&
               observations.size() == 3 && observations.at(2).toObject().value(u"name").toString() == u"run_tests";
    };
    const QString selected = trace->property("selectedText").toString();
    // More than ten line breaks mean that the JSON is shown laid out over lines, not as one long
    // line.
    EXPECT_GT(selected.count(u'\n'), 10);
    EXPECT_TRUE(isTheTrace(selected)) << selected.toStdString();
    // Emptied first, so that the check below can only be met by what the copy button puts there.
    QGuiApplication::clipboard()->clear();
    p.w.click(p.w.find(QStringLiteral("traceCopy0")));
    EXPECT_TRUE(isTheTrace(QGuiApplication::clipboard()->text())) << QGuiApplication::clipboard()->text().toStdString();
    p.w.screenshot(QStringLiteral("task-trace-selected"));
}

TEST(TaskPanelWindow, TheDescriptionStaysOpenAndEachTabOpensAtItsTop)
{
    PanelWindow p;
    // The low window makes the overview longer than its view, which the scrolling below needs.
    p.w.resize(1160, 560);
    Nembra::TaskPanel* panel = p.open(QStringLiteral("app-design"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    p.w.click(p.w.find(QStringLiteral("taskDescriptionToggle")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskDescription"))); }));
    // A reload (as after restoring or archiving the room) makes the sections anew.
    const qsizetype loads = requestsTo(p.server, "/api/v1/projects/app/tasks/app-design");
    panel->retry();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/projects/app/tasks/app-design") > loads && !panel->loading(); }));
    p.w.nextFrame();
    EXPECT_TRUE(Window::shown(p.w.find(QStringLiteral("taskDescription")))) << "the description stays open";

    QQuickItem* scroll = p.w.find(QStringLiteral("panelScroll"));
    // The content must exceed the view by more than 100, or the position set next would lie past
    // the end: a view of 300 needs content above 400.
    ASSERT_TRUE(waitUntil([&] { return scroll->property("contentHeight").toDouble() > scroll->height() + 100; }));
    scroll->setProperty("contentY", 100.0);
    p.w.click(p.w.find(QStringLiteral("panelTab-拓扑")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("taskMap"))); }));
    // The position is shared by the tabs through the one scroll item, so a tab opened after
    // scrolling would start at 100 if the change did not reset it.
    EXPECT_EQ(scroll->property("contentY").toDouble(), 0.0) << "拓扑 opens at its top";
    p.w.screenshot(QStringLiteral("task-map-tab-top"));
}

TEST(TaskPanelWindow, TheHeaderShowsTheStageInItsColourAndTheActionsBesideTheTabs)
{
    PanelWindow p;
    Nembra::TaskPanel* panel = p.open(QStringLiteral("app-ios"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    QQuickItem* stage = p.w.find(QStringLiteral("taskStage"));
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->property("text").toString(), QStringLiteral("进行中"));
    // The expected colour comes from the same function the board's stages have, so the test
    // follows a change of the palette and still fails if the header takes another stage's colour.
    EXPECT_EQ(stage->property("color").value<QColor>(), QColor(Nembra::colorText(Nembra::BoardStage::Active)));
    EXPECT_EQ(stage->property("font").value<QFont>().pointSizeF(), 13.0);
    EXPECT_EQ(p.w.find(QStringLiteral("taskTitle"))->property("maximumLineCount").toInt(), 2);

    QQuickItem* tabs = p.w.find(QStringLiteral("panelTab-事件"));
    QQuickItem* actions = p.w.find(QStringLiteral("panelActions"));
    // The buttons appear only once the panel knows the task's source, and the row's width depends
    // on them, so the positions are measured after that.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("enterSource"))); }));
    // Items of different heights in one row need not share an exact centre, so a few pixels are
    // allowed; a wrapped row would put the centres further apart.
    EXPECT_LT(std::abs(p.w.bounds(actions).center().y() - p.w.bounds(tabs).center().y()), 8.0) << "one row while it fits";
    // At the narrowest window the row still holds both, the actions inside the window and apart.
    p.w.resize(800, 600);
    // Without a new frame the bounds would still be those of the wide window.
    p.w.nextFrame();
    EXPECT_LT(std::abs(p.w.bounds(actions).center().y() - p.w.bounds(tabs).center().y()), 8.0);
    EXPECT_LE(p.w.bounds(actions).right(), p.w.window()->width());
    // Being inside the window is not enough: the actions must also start to the right of this tab
    // and not cover it.
    EXPECT_GT(p.w.bounds(actions).left(), p.w.bounds(tabs).right());
    p.w.screenshot(QStringLiteral("task-header-narrow"));
}

TEST(TaskPanelWindow, ThePanelLoadsOnlyOnTheTaskPage)
{
    PanelWindow p;
    Nembra::TaskPanel* panel = p.open(QStringLiteral("app-design"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    // The panel stays alive behind the outputs page, which is what makes a needless reload
    // possible.
    p.w.click(p.w.find(QStringLiteral("workTab1")));
    ASSERT_TRUE(waitUntil([&] { return p.w.workspace().work().page == Nembra::WorkPage::Outputs; }));
    // Three counts from before the refresh: the first two must stay as they are, while the third
    // must grow to show that the refresh really took place.
    const qsizetype detail = requestsTo(p.server, "/api/v1/projects/app/tasks/app-design");
    const qsizetype meta = requestsTo(p.server, "/api/v1/projects/app/tasks/app-design/meta");
    const qsizetype lists = requestsTo(p.server, "/api/v1/tasks");
    p.w.click(p.w.find(QStringLiteral("workRefresh")));
    // Waits until the refresh is over. Comparing the panel's counts earlier would prove nothing,
    // since its requests might simply not have been sent yet.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/tasks") > lists && !p.w.workspace().loading(); }));
    EXPECT_EQ(requestsTo(p.server, "/api/v1/projects/app/tasks/app-design"), detail) << "a hidden panel does not reload";
    EXPECT_EQ(requestsTo(p.server, "/api/v1/projects/app/tasks/app-design/meta"), meta);

    // Shown again, it loads what the refresh asked for.
    p.w.click(p.w.find(QStringLiteral("workTab0")));
    // The refresh is not lost for the hidden panel but put off, so the detail is asked for again
    // when the page returns.
    EXPECT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/projects/app/tasks/app-design") > detail; }));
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
    // Connected before the click, so that the jump is seen however briefly it stands. The signal
    // also comes when the jump is cleared, so an empty value is passed over and the first real one
    // is kept.
    QObject::connect(&p.w.workspace(), &Nembra::Workspace::inboxJumpChanged, [&] {
        if (!jump && p.w.workspace().inboxJump())
            jump = p.w.workspace().inboxJump();
    });
    p.w.click(source);
    ASSERT_TRUE(waitUntil([&] { return jump.has_value(); }));
    // The jump names both the room and the message in it; the selected room alone would not show
    // that the source message is located.
    EXPECT_EQ(*jump, (Nembra::InboxJump{QStringLiteral("!product-group:nembra.local"), QStringLiteral("$app-kickoff")}));
    EXPECT_EQ(p.w.workspace().selected(), QStringLiteral("!product-group:nembra.local"));

    // An archived room offers no way into it.
    p.server.reply("GET", "/api/v1/task-rooms/!task-onboarding:nembra.local/archive", NBFixture::Reply::json(200, R"({"archived":true})"));
    panel = p.open(QStringLiteral("app-ios"), QStringLiteral("概要"));
    // The task was open before, so the explicit retry makes sure that a load reads the new reply
    // about the archive.
    panel->retry();
    ASSERT_TRUE(waitUntil([&] { return !panel->loading() && panel->archived(); }));
    // Only the way into the archived task room goes; the source message lies in another room and
    // stays reachable.
    EXPECT_FALSE(panel->roomShown());
    EXPECT_TRUE(panel->sourceShown());
}

// Every reload makes the panel's error lines and sections afresh while they are shown: reloads that
// fail and succeed in turn leave the window standing, each time with the lines and the text of its load.
TEST(TaskPanelWindow, ReloadsThatFailAndSucceedInTurnRedrawTheLinesAndSections)
{
    PanelWindow p;
    // The handler keeps its own share of the counter, so the counter lives as long as the route
    // does. It is atomic so that counting in the handler and reading in the test stay well defined
    // even across threads.
    auto loads = std::make_shared<std::atomic<int>>(0);
    p.server.route("GET", "/api/v1/tasks/login-timeout", [loads](const NBFixture::RecordedRequest&) {
        // The number belongs to this request and goes into its reply: odd loads succeed, even ones
        // fail. Load 1 opens the panel, load 2 fails with "内部错误 2", load 3 brings "第 3 版说明".
        const int load = ++*loads;
        if (load % 2 == 0)
            return NBFixture::Reply::json(500, QStringLiteral(R"({"error":"内部错误 %1"})").arg(load).toUtf8());
        return NBFixture::Reply::json(200, QStringLiteral(R"({"task":{"id":"login-timeout","team":"product","kind":"main",)"
                                                          R"("status":"in_progress","title":"修复登录超时","spec":"第 %1 版说明"}})")
                                               .arg(load).toUtf8());
    });
    Nembra::TaskPanel* panel = p.open(QStringLiteral("login-timeout"), QStringLiteral("概要"));
    ASSERT_TRUE(panel);
    // The first load is odd and so succeeds, which gives the steps below a known start.
    ASSERT_TRUE(panel->errors().isEmpty());
    // Opened once and not again: the description must come back open after each successful reload
    // for the text check below to find its rows.
    p.w.click(p.w.find(QStringLiteral("taskDescriptionToggle")));
    for (int step = 1; step <= 8; ++step) {
        const int before = *loads;
        QQuickItem* retry = p.w.find(QStringLiteral("panelRetry"));
        // After a failed load the retry button is shown and is used; after a good one it is not,
        // and the refresh button found by its label takes its place. Both ways of reloading are
        // thus used in turn.
        p.w.click(Window::shown(retry) ? retry : p.w.findShown(QStringLiteral("刷新详情")));
        ASSERT_TRUE(waitUntil([&] { return *loads > before && !panel->loading(); })) << step;
        p.w.nextFrame();
        // Follows from the number of the load just made, not from the step, so the expectation
        // stays right however many requests a reload makes.
        const bool failed = *loads % 2 == 0;
        ASSERT_EQ(panel->errors().size(), failed ? 1 : 0) << step;
        EXPECT_EQ(Window::shown(p.w.find(QStringLiteral("panelErrors"))), failed) << step;
        if (failed) {
            EXPECT_TRUE(waitUntil([&] {
                QQuickItem* line = p.w.find(QStringLiteral("panelError0"));
                // The line must match the panel's error and also carry this load's number, so a
                // line left over from an earlier failure, with a smaller number, does not pass.
                return Window::shown(line) && line->property("text").toString() == panel->errors().first() &&
                       line->property("text").toString().contains(QStringLiteral("内部错误 %1").arg(*loads));
            })) << step;
        } else {
            EXPECT_TRUE(waitUntil([&] {
                QQuickItem* description = p.w.find(QStringLiteral("taskDescription"));
                // The version number tells this load's text from that of the last successful one,
                // two loads earlier.
                return Window::shown(description) && linesOf(description).contains(QStringLiteral("第 %1 版说明").arg(*loads));
            })) << step;
        }
    }
    p.w.screenshot(QStringLiteral("task-reloads"));
}

// The Trace group, once opened, stays open through the panel's reloads and tab changes; another
// task's panel opens with it closed.
TEST(TaskPanelWindow, TheTraceGroupStaysOpenForThePanelsLife)
{
    PanelWindow p;
    Nembra::TaskPanel* panel = p.open(QStringLiteral("login-timeout"), QStringLiteral("事件"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceToggle"))); }));
    // Before it is opened the group's view does not exist at all, so the lookup gives null and not
    // a hidden item.
    EXPECT_EQ(p.w.find(QStringLiteral("traceView")), nullptr);
    p.w.click(p.w.find(QStringLiteral("traceToggle")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceRow0"))); }));

    p.w.click(p.w.find(QStringLiteral("panelTab-概要")));
    p.w.click(p.w.find(QStringLiteral("taskDescriptionToggle")));
    // The count shows that a real reload of the events took place while their tab was hidden;
    // without it the group would only have been tested against a change of tabs.
    const qsizetype before = requestsTo(p.server, "/api/v1/tasks/login-timeout/meta");
    ASSERT_TRUE(waitUntil([&] { return p.w.findShown(QStringLiteral("刷新详情")) != nullptr; }));
    p.w.click(p.w.findShown(QStringLiteral("刷新详情")));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(p.server, "/api/v1/tasks/login-timeout/meta") > before && !panel->loading(); }));
    p.w.click(p.w.find(QStringLiteral("panelTab-事件")));
    // The toggle is not clicked again: the row can only be shown if the group has stayed open.
    EXPECT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceRow0"))); }));
    p.w.screenshot(QStringLiteral("task-trace-kept"));

    p.w.click(p.w.find(QStringLiteral("backToBoard")));
    Nembra::TaskPanel* other = p.open(QStringLiteral("app-design"), QStringLiteral("事件"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(p.w.find(QStringLiteral("traceToggle"))); }));
    // Gives the new panel a frame to build its items, so that a group wrongly opened would have
    // appeared before the lookup.
    p.w.nextFrame();
    EXPECT_EQ(p.w.find(QStringLiteral("traceView")), nullptr);
}
