// Agent runs in the real window over the demo's task room: a live run's header, its step list with a
// failed step, a waiting step and a subagent, a step opened on its arguments, and a finished run's summary.
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Support/ItemTree.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/ToolStep/RunProcess.h"
#include "Nembra/Workspace/Workspace.h"

#include <QAccessible>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;
using Nembra::RunProcess;
using Nembra::StepRows;
using Nembra::TimelineRows;

namespace {

const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");


QString keyOf(const TimelineRows& rows, const QString& text)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), TimelineRows::TextRole).toString() == text)
            return rows.data(rows.index(i), TimelineRows::KeyRole).toString();
    return {};
}

int rowWith(const StepRows& rows, int role, const QVariant& value)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), role) == value)
            return i;
    return -1;
}

// The first item drawn under `root` with that object name that is shown; list delegates are children
// of the list's content item only in the item tree.
QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// A step list over the window, given `process` and the width `offered`, with the name "harnessList".
void loadStepListHarness(QQmlComponent& component)
{
    component.setData(R"(
        import QtQuick
        import Nembra.App
        import Nembra.ToolStep
        Rectangle {
            required property QtObject process
            required property real offered
            width: offered
            height: 200
            z: 1000
            color: AppPalette.canvas
            StepList { objectName: "harnessList"; process: parent.process }
        })", QUrl(QStringLiteral("qrc:/tests/StepListHarness.qml")));
}

class RunWindow : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(RunWindow, ALiveRunListsItsStepsAndOpensThem)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    const QString key = keyOf(*timeline->rows(), QStringLiteral("正在改引导页组件…"));
    ASSERT_FALSE(key.isEmpty());
    RunProcess* process = timeline->process(key);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitUntil([&] { return process->liveHeader(); }));
    EXPECT_EQ(process->stateText(), QStringLiteral("执行中"));
    EXPECT_TRUE(process->stopShown());
    EXPECT_EQ(process->counts(), QStringLiteral("6 步 · 5 次工具 · 1 个子智能体工作中"));
    // A running block opens by itself.
    EXPECT_TRUE(process->listShown());

    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (bubble = w.find(QStringLiteral("bubble:") + key)) && Window::shown(bubble); }));
    QQuickItem* list = NBTest::findShownItem(bubble, QStringLiteral("stepList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->height(), 104);
    EXPECT_LE(list->width(), 420);
    EXPECT_TRUE(Window::shown(NBTest::findShownItem(bubble, QStringLiteral("stopButton"))));
    w.screenshot(QStringLiteral("run-live"));

    // A wheel over the step list scrolls it while it can; at its top, the timeline scrolls instead.
    auto* timelineList = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(timelineList);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QCoreApplication::processEvents();
    const double outerBefore = timelineList->property("contentY").toDouble();
    const QPoint over = w.bounds(list).center().toPoint();
    const auto wheelUp = [&] {
        QWheelEvent wheel(over, w.window()->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.window(), &wheel);
        QCoreApplication::processEvents();
    };
    wheelUp();
    ASSERT_TRUE(waitUntil([&] { return timelineList->property("contentY").toDouble() < outerBefore; },
                          std::chrono::seconds(2)));
    EXPECT_EQ(list->property("contentY").toDouble(), list->property("originY").toDouble());
    QMetaObject::invokeMethod(timelineList, "positionViewAtEnd");
    QCoreApplication::processEvents();

    // The subagent row opens on its two steps, listed under it.
    StepRows& steps = *process->steps();
    const int subagent = rowWith(steps, StepRows::KindRole, int(StepRows::Kind::Subagent));
    ASSERT_GE(subagent, 0);
    EXPECT_EQ(steps.data(steps.index(subagent), StepRows::NameRole).toString(), QStringLiteral("文案助手"));
    EXPECT_EQ(steps.data(steps.index(subagent), StepRows::SubagentStatusRole).toString(), QStringLiteral("工作中"));
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, subagent), Q_ARG(int, 1));
    QQuickItem* header = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (header = NBTest::findShownItem(list, QStringLiteral("subagent:%1").arg(subagent))); }));
    w.click(header);
    ASSERT_TRUE(waitUntil([&] { return steps.data(steps.index(subagent), StepRows::OpenRole).toBool(); }));
    EXPECT_EQ(steps.data(steps.index(subagent + 1), StepRows::KeyRole).toString(), QStringLiteral("child-copy-1/3"));
    EXPECT_EQ(steps.data(steps.index(subagent + 2), StepRows::KeyRole).toString(), QStringLiteral("child-copy-1/4"));
    EXPECT_TRUE(steps.data(steps.index(subagent + 1), StepRows::NestedRole).toBool());

    // The spawn step opens on its arguments; "复制" puts exactly their formatted text on the clipboard.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, subagent + 1), Q_ARG(int, 1));
    QQuickItem* spawn = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (spawn = NBTest::findShownItem(list, QStringLiteral("step:%1").arg(subagent + 1))); }));
    // Its kind icon draws its symbol, and both icons say what they show: the title and the status.
    QQuickItem* kind = NBTest::findShownItem(spawn, QStringLiteral("kindIcon"));
    ASSERT_TRUE(kind);
    EXPECT_FALSE(kind->property("name").toString().isEmpty());
    EXPECT_EQ(accessibleName(kind), QStringLiteral("创建子智能体"));
    EXPECT_EQ(accessibleName(NBTest::findShownItem(spawn, QStringLiteral("stateIcon"))),
              steps.data(steps.index(subagent + 1), StepRows::StateNameRole).toString());
    EXPECT_FALSE(accessibleName(NBTest::findShownItem(spawn, QStringLiteral("stateIcon"))).isEmpty());
    w.click(NBTest::findShownItem(spawn, QStringLiteral("stepLabel")));
    ASSERT_TRUE(waitUntil([&] { return steps.data(steps.index(subagent + 1), StepRows::ExpandedRole).toBool(); }));
    const QVariantList fields = steps.data(steps.index(subagent + 1), StepRows::FieldsRole).toList();
    ASSERT_FALSE(fields.isEmpty());
    EXPECT_EQ(fields[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("参数"));
    QQuickItem* copy = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (copy = NBTest::findShownItem(list, QStringLiteral("copyButton"))); }));
    w.click(copy);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, process->copyText(subagent + 1, 0));
    EXPECT_TRUE(copied.contains(QStringLiteral("\"tone\": \"简洁\""))) << copied.toStdString();
    // Scrolled down to the value: the arguments as indented JSON.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, subagent + 1), Q_ARG(int, 1));
    list->setProperty("contentY", list->property("contentY").toDouble() + 40);
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("run-steps-open"));

    // The failed step in the danger colour, the waiting one with its word in the pending colour.
    const int failed = rowWith(steps, StepRows::LabelRole, QStringLiteral("npm test -- onboarding"));
    const int waiting = rowWith(steps, StepRows::StatusRole, QStringLiteral("等待审批"));
    ASSERT_GE(failed, 0);
    ASSERT_GE(waiting, 0);
    EXPECT_EQ(steps.data(steps.index(failed), StepRows::StateToneRole).toInt(), int(StepRows::Tone::Danger));
    EXPECT_EQ(steps.data(steps.index(waiting), StepRows::StateToneRole).toInt(), int(StepRows::Tone::Pending));
}

TEST_F(RunWindow, FinishedRunsShowTheirSummary)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    RunProcess* clean = timeline->process(keyOf(*timeline->rows(), QStringLiteral("引导页现状已整理，三处需要改动。")));
    RunProcess* failed = timeline->process(keyOf(*timeline->rows(), QStringLiteral("预览环境部署失败，证书需要更新。")));
    ASSERT_TRUE(clean && failed);
    EXPECT_FALSE(clean->liveHeader());
    EXPECT_TRUE(clean->check());
    EXPECT_EQ(clean->counts(), QStringLiteral("4 步 · 3 次工具"));
    EXPECT_FALSE(clean->showing());
    EXPECT_EQ(failed->status(), QStringLiteral("执行失败"));
    EXPECT_EQ(failed->failureText(), QStringLiteral("1 次异常"));

    auto* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, timeline->rows()->indexOf(clean->key())), Q_ARG(int, 1));
    QQuickItem* summary = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + clean->key());
        return bubble && (summary = NBTest::findShownItem(bubble, QStringLiteral("processSummary")));
    }));
    EXPECT_TRUE(NBTest::findShownItem(summary, QStringLiteral("completedCheck")));
    w.screenshot(QStringLiteral("run-finished"));

    // Expanding is stored per room; collapsing again keeps it closed.
    w.click(summary);
    ASSERT_TRUE(waitUntil([&] { return clean->showing(); }));
    EXPECT_TRUE(w.workspace().expandedTools().value(taskRoom).contains(clean->key()));
    w.screenshot(QStringLiteral("run-finished-open"));
    w.click(summary);
    ASSERT_TRUE(waitUntil([&] { return !clean->showing(); }));
    EXPECT_FALSE(w.workspace().expandedTools().value(taskRoom).contains(clean->key()));
}

TEST_F(RunWindow, ExpandingAProcessAtTheEndKeepsTheListWhereTheReaderIs)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    auto* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    // The reader is at the end and the list follows it.
    timeline->reading()->toLatest();
    ASSERT_TRUE(waitUntil([&] { return timeline->reading()->atEnd() && timeline->reading()->following(); }));
    // The lowest summary of a finished process in view.
    const TimelineRows& rows = *timeline->rows();
    const QRectF area = w.bounds(list);
    QQuickItem* summary = nullptr;
    RunProcess* process = nullptr;
    for (int i = rows.rowCount() - 1; i >= 0 && !summary; --i) {
        const QString key = rows.data(rows.index(i), TimelineRows::KeyRole).toString();
        QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
        QQuickItem* found = bubble ? NBTest::findShownItem(bubble, QStringLiteral("processSummary")) : nullptr;
        if (found && area.contains(w.bounds(found))) {
            summary = found;
            process = timeline->process(key);
        }
    }
    ASSERT_TRUE(summary && process) << "a finished process shows at the end of the task room";
    const double contentY = list->property("contentY").toDouble();
    const double height = list->property("contentHeight").toDouble();
    w.click(summary);
    ASSERT_TRUE(waitUntil([&] { return process->showing(); }));
    ASSERT_TRUE(waitUntil([&] { return list->property("contentHeight").toDouble() > height + 20; })) << "the steps grew below";
    w.nextFrame();
    EXPECT_FALSE(timeline->reading()->following());
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 1) << "the list did not move to the end";
    EXPECT_TRUE(Window::shown(summary));
    w.screenshot(QStringLiteral("run-expanded-at-end"));
}

TEST_F(RunWindow, AnAgentsMessagesCarryTheirTaskAndProgressCards)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();
    Nembra::MessageCards* known = timeline->cards(keyOf(rows, QStringLiteral("TASK_ASSIGNED: 修复登录超时")));
    Nembra::MessageCards* unknown = timeline->cards(keyOf(rows, QStringLiteral("TASK_ASSIGNED: 搜索页改版")));
    Nembra::MessageCards* report = timeline->cards(keyOf(rows, QStringLiteral("引导改版的进度如下。")));
    ASSERT_TRUE(known && unknown && report);
    ASSERT_TRUE(waitUntil([&] { return known->assignment(); }));
    EXPECT_EQ(known->title(), QStringLiteral("修复登录超时"));
    // Both sub-tasks are done while the task still runs: it waits for its owner.
    EXPECT_EQ(known->stage(), QStringLiteral("等待负责人验收"));
    EXPECT_EQ(known->dispatch(), QStringLiteral("产品负责人 派发给 @coder:nembra.local"));
    EXPECT_EQ(known->progress(), QStringLiteral("2 / 2 步已完成"));
    EXPECT_FALSE(known->pending());
    EXPECT_TRUE(unknown->pending());
    EXPECT_FALSE(unknown->assignment());
    // The user's own message carries no cards.
    const QString own = keyOf(rows, QStringLiteral("收到，登录超时我来验收。"));
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(timeline->cards(own), nullptr);

    // Every press of "刷新" starts a reload; the button is never disabled.
    auto* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, rows.indexOf(keyOf(rows, QStringLiteral("TASK_ASSIGNED: 搜索页改版")))),
                              Q_ARG(int, 1));
    QQuickItem* refresh = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (refresh = NBTest::findShownItem(list, QStringLiteral("refreshButton"))); }));
    // A refresh starts with the profile; the later one supersedes what the earlier one still loads.
    const qsizetype before = requestsTo(demo.server, "/api/v1/me");
    w.click(refresh);
    EXPECT_TRUE(refresh->isEnabled());
    w.click(refresh);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return requestsTo(demo.server, "/api/v1/me") == before + 2; }));

    // The progress group opens on its rows, each with its stage.
    QMetaObject::invokeMethod(list, "positionViewAtIndex",
                              Q_ARG(int, rows.indexOf(keyOf(rows, QStringLiteral("引导改版的进度如下。")))), Q_ARG(int, 1));
    QQuickItem* group = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (group = NBTest::findShownItem(list, QStringLiteral("progressGroup"))); }));
    w.click(group);
    ASSERT_TRUE(waitUntil([&] { return NBTest::findShownItem(list, QStringLiteral("progressRow")) != nullptr; }));
    // The rows, made anew on every toggle, sit in a positioner; the blocks and a review's issues change
    // only with their message.
    EXPECT_EQ(NBTest::repeatersInLayouts(list, {QStringLiteral("messageCards"), QStringLiteral("reviewContent")}).join(u' ').toStdString(), "");
    const QVariantMap opened = report->blocks().value(0).toMap();
    EXPECT_EQ(report->opened(), QVariantList{opened.value(QStringLiteral("position"))});
    EXPECT_EQ(opened.value(QStringLiteral("label")).toString(), QStringLiteral("引导改版进度"));
    w.screenshot(QStringLiteral("run-cards"));
}

TEST_F(RunWindow, AnOpenRunKeepsItsOpenStepWhenScrolledAwayAndBackAndWhenTheRoomIsLeft)
{
    Demo demo;
    Window w;
    w.resize(1160, 420);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    const QString key = keyOf(*timeline->rows(), QStringLiteral("引导页现状已整理，三处需要改动。"));
    RunProcess* process = timeline->process(key);
    ASSERT_TRUE(process);
    auto* timelineList = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(timelineList);
    // A low window without a cache beyond the view, so that the run's row leaves it and its delegate goes
    // back to the pool.
    timelineList->setProperty("cacheBuffer", 0);
    // The row's delegate within the list's view; a pooled one keeps its name but leaves the view.
    const auto bubble = [&]() -> QQuickItem* {
        const auto* content = timelineList->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* item : content->childItems()) {
            const QRectF shown = item->mapRectToItem(timelineList, QRectF(0, 0, item->width(), item->height()));
            if (item->objectName() == QStringLiteral("bubble:") + key && Window::shown(item) && shown.bottom() > 0
                && shown.top() < timelineList->height())
                return item;
        }
        return nullptr;
    };
    QMetaObject::invokeMethod(timelineList, "positionViewAtIndex", Q_ARG(int, timeline->rows()->indexOf(key)), Q_ARG(int, 1));
    QQuickItem* summary = nullptr;
    ASSERT_TRUE(waitUntil([&] { return bubble() && (summary = NBTest::findShownItem(bubble(), QStringLiteral("processSummary"))); }));
    w.click(summary);
    ASSERT_TRUE(waitUntil([&] { return process->listShown(); }));

    StepRows& steps = *process->steps();
    const int opened = rowWith(steps, StepRows::ExpandableRole, true);
    ASSERT_GE(opened, 0);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return bubble() && (row = NBTest::findShownItem(bubble(), QStringLiteral("step:%1").arg(opened))); }));
    w.click(NBTest::findShownItem(row, QStringLiteral("stepLabel")));
    ASSERT_TRUE(waitUntil([&] { return steps.data(steps.index(opened), StepRows::ExpandedRole).toBool(); }));
    w.screenshot(QStringLiteral("run-recycling-open"));

    // Away: the row's delegate goes back to the pool.
    ASSERT_TRUE(waitUntil([&] {
        QMetaObject::invokeMethod(timelineList, "positionViewAtIndex", Q_ARG(int, timeline->rows()->rowCount() - 1), Q_ARG(int, 1));
        return bubble() == nullptr;
    }));
    w.screenshot(QStringLiteral("run-recycling-away"));

    // Back: a recycled delegate shows the block open and the step open as they were left.
    QMetaObject::invokeMethod(timelineList, "positionViewAtIndex", Q_ARG(int, timeline->rows()->indexOf(key)), Q_ARG(int, 1));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return bubble() && (list = NBTest::findShownItem(bubble(), QStringLiteral("stepList"))); }));
    EXPECT_TRUE(process->showing());
    EXPECT_TRUE(steps.data(steps.index(opened), StepRows::ExpandedRole).toBool());
    ASSERT_TRUE(waitUntil([&] { return NBTest::findShownItem(list, QStringLiteral("fieldValue")) != nullptr; }));
    w.screenshot(QStringLiteral("run-recycling-back"));

    // Leaving the room and coming back keeps the block open: its expansion is the workspace's.
    const QString elsewhere = QStringLiteral("!product-group:nembra.local");
    w.workspace().openRoom(elsewhere);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().selected() == elsewhere; }, std::chrono::seconds(30)));
    timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    RunProcess* again = timeline->process(key);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->showing());
    EXPECT_TRUE(w.workspace().expandedTools().value(taskRoom).contains(key));
}

TEST_F(RunWindow, AnAssignmentCardOpensItsSourceRoomAndLoadsItsArchivedRoomOnce)
{
    Demo demo;
    const QString archived = QStringLiteral("!q2-retro:nembra.local");
    const QByteArray history = "/_matrix/client/v3/rooms/" + archived.toUtf8() + "/messages";
    // The archived room's history waits until the test lets it go.
    NBFixture::Reply held = NBFixture::Reply::json(200, R"({"chunk":[]})");
    held.held = true;
    demo.server.reply("GET", history, held);
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    const QString key = keyOf(*timeline->rows(), QStringLiteral("TASK_COMPLETED: q2-retro"));
    Nembra::MessageCards* card = timeline->cards(key);
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->assignment(); }));
    EXPECT_TRUE(card->sourceButton());
    EXPECT_TRUE(card->collaborationButton());

    // The card's button once the wheel has brought it into the list's view, as a user scrolls to it: the
    // room opens at its end, which it holds until the user scrolls. The room's list is made again when
    // the room is opened again.
    const auto button = [&](const QString& name) -> QQuickItem* {
        QQuickItem* list = w.find(QStringLiteral("timelineList"));
        if (!list)
            return nullptr;
        const QRectF view = w.bounds(list);
        const QPoint over = view.center().toPoint();
        QQuickItem* found = nullptr;
        const bool inView = waitUntil([&] {
            QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
            found = bubble && Window::shown(bubble) ? NBTest::findShownItem(bubble, name) : nullptr;
            const QRectF at = found ? w.bounds(found) : QRectF();
            if (found && view.contains(at))
                return true;
            // The card is older than the rows at the end: up, unless it is already below the view.
            const int notch = found && at.top() >= view.bottom() ? -120 : 120;
            QWheelEvent wheel(over, w.window()->mapToGlobal(over), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // The list measures a wheel's speed by the time between events.
            wheel.setTimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
            QCoreApplication::sendEvent(w.window(), &wheel);
            return false;
        });
        return inView ? found : nullptr;
    };
    QQuickItem* source = button(QStringLiteral("sourceRoomButton"));
    ASSERT_TRUE(source);
    w.screenshot(QStringLiteral("run-card-rooms"));
    w.click(source);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().selected() == QStringLiteral("!growth-lead:nembra.local"); }));

    timeline = w.openRoom(taskRoom, [](RoomTimeline& t) { return !t.runs().isEmpty(); });
    ASSERT_TRUE(timeline);
    const qsizetype before = requestsTo(demo.server, history);
    QQuickItem* collaboration = button(QStringLiteral("collaborationRoomButton"));
    ASSERT_TRUE(collaboration);
    w.click(collaboration);
    ASSERT_TRUE(waitUntil([&] { return demo.server.waiting(history) == 1; }));
    // Pressed again while the load runs: nothing more is asked.
    w.click(collaboration);
    w.click(collaboration);
    QTest::qWait(200);
    EXPECT_EQ(requestsTo(demo.server, history), before + 1);
    demo.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return w.workspace().selected() == archived; }, std::chrono::seconds(20)));
    EXPECT_EQ(requestsTo(demo.server, history), before + 1);
    w.screenshot(QStringLiteral("run-card-collaboration"));
}

TEST_F(RunWindow, TheStepListTakesTheOfferedWidthUpTo420AndFourRowsOfHeight)
{
    Window w;
    QQmlComponent component(qmlEngine(w.window()->contentItem()));
    loadStepListHarness(component);
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();

    struct Case {
        double offered;
        int steps;
        double width;
        double height;
    };
    const Case cases[] = {{600, 1, 420, 26}, {300, 3, 300, 78}, {600, 5, 420, 104}, {300, 6, 300, 104}};
    for (const Case& c : cases) {
        QList<NBCore::JSONObject> blocks;
        for (int i = 0; i < c.steps; ++i)
            blocks.append(NBCore::JSONObject{{QStringLiteral("type"), QStringLiteral("tool_call")},
                                             {QStringLiteral("tool_call_id"), QStringLiteral("c%1").arg(i)},
                                             {QStringLiteral("tool_name"), QStringLiteral("bash")},
                                             {QStringLiteral("status"), QStringLiteral("succeeded")},
                                             {QStringLiteral("arguments"), NBCore::JSONObject{{QStringLiteral("command"), QStringLiteral("make step_%1").arg(i)}}}});
        RunProcess process(QStringLiteral("m%1").arg(c.steps));
        Nembra::ProcessInputs in;
        in.expanded = true;
        process.update(blocks, in);
        std::unique_ptr<QQuickItem> harness(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("process"), QVariant::fromValue(&process)}, {QStringLiteral("offered"), c.offered}})));
        ASSERT_TRUE(harness) << component.errorString().toStdString();
        harness->setParentItem(w.window()->contentItem());
        auto* list = harness->findChild<QQuickItem*>(QStringLiteral("harnessList"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitUntil([&] { return list->height() == c.height; })) << c.steps << " steps: " << list->height();
        EXPECT_EQ(list->width(), c.width) << c.offered;
        EXPECT_EQ(list->x(), 0) << "at the leading edge";
        w.screenshot(QStringLiteral("run-step-list-%1-wide-%2-steps").arg(int(c.offered)).arg(c.steps));
    }

    // An external tool with a long name in a narrow list: its label stays whole, the target gives way.
    RunProcess process(QStringLiteral("external"));
    Nembra::ProcessInputs in;
    in.expanded = true;
    process.update({NBCore::JSONObject{{QStringLiteral("type"), QStringLiteral("tool_call")},
                                       {QStringLiteral("tool_call_id"), QStringLiteral("x")},
                                       {QStringLiteral("tool_name"), QStringLiteral("mcp__github__push_files")},
                                       {QStringLiteral("status"), QStringLiteral("succeeded")},
                                       {QStringLiteral("arguments"), NBCore::JSONObject{{QStringLiteral("path"), QStringLiteral("docs/design/onboarding/the-third-step-of-the-new-user-guide.md")}}}}},
                   in);
    std::unique_ptr<QQuickItem> harness(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("process"), QVariant::fromValue(&process)}, {QStringLiteral("offered"), 300.0}})));
    ASSERT_TRUE(harness);
    harness->setParentItem(w.window()->contentItem());
    QQuickItem* label = nullptr;
    QQuickItem* target = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        label = NBTest::findShownItem(harness.get(), QStringLiteral("stepLabel"));
        target = NBTest::findShownItem(harness.get(), QStringLiteral("stepTarget"));
        return label && target && label->width() > 0;
    }));
    w.nextFrame();
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("外部工具"));
    EXPECT_FALSE(label->property("truncated").toBool()) << label->width();
    EXPECT_TRUE(target->property("truncated").toBool()) << target->width();
    // The target takes the room there is, up to the status at the end.
    EXPECT_GT(target->width(), 120) << target->width();
    w.screenshot(QStringLiteral("run-step-list-external-tool"));
}

// A step's title keeps its width while its target can still give way: the target shortens first, in its
// middle, and the title only once the target has nothing left.
TEST_F(RunWindow, AStepsTargetShortensBeforeItsTitle)
{
    Window w;
    QQmlComponent component(qmlEngine(w.window()->contentItem()));
    loadStepListHarness(component);
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    const QString path = QStringLiteral("/srv/projects/onboarding/src/components/welcome/WelcomeScreenIllustration.tsx");
    RunProcess process(QStringLiteral("widths"));
    Nembra::ProcessInputs open;
    open.expanded = true;
    process.update({NBCore::JSONObject{{QStringLiteral("type"), QStringLiteral("tool_call")},
                                       {QStringLiteral("tool_call_id"), QStringLiteral("c1")},
                                       {QStringLiteral("tool_name"), QStringLiteral("read_file")},
                                       {QStringLiteral("status"), QStringLiteral("succeeded")},
                                       {QStringLiteral("arguments"), NBCore::JSONObject{{QStringLiteral("path"), path}}}}},
                   open);
    struct Case {
        double offered;
        // What the line shows: the title whole, and the target whole, shortened or gone.
        bool titleWhole;
        const char* target;
    };
    for (const Case& c : {Case{150, false, "gone"}, Case{240, true, "shortened"}, Case{360, true, "shortened"}, Case{520, true, "shortened"}}) {
        SCOPED_TRACE(c.offered);
        std::unique_ptr<QQuickItem> harness(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("process"), QVariant::fromValue(&process)}, {QStringLiteral("offered"), c.offered}})));
        ASSERT_TRUE(harness) << component.errorString().toStdString();
        harness->setParentItem(w.window()->contentItem());
        QQuickItem* title = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (title = NBTest::findShownItem(harness.get(), QStringLiteral("stepLabel"))); }));
        QQuickItem* target = NBTest::findShownItem(harness.get(), QStringLiteral("stepTarget"));
        ASSERT_TRUE(target);
        w.nextFrame();
        const double titleWanted = title->implicitWidth(), targetWanted = target->implicitWidth();
        ASSERT_GT(titleWanted, 40);
        ASSERT_GT(targetWanted, 300) << "longer than any line here";
        EXPECT_EQ(title->width() >= titleWanted - 0.5, c.titleWhole) << title->width() << " of " << titleWanted;
        const QString shown = target->width() < 1 ? QStringLiteral("gone")
                              : target->width() < targetWanted - 0.5 ? QStringLiteral("shortened") : QStringLiteral("whole");
        EXPECT_EQ(shown, QString::fromLatin1(c.target)) << target->width() << " of " << targetWanted;
        // Nothing runs past the line, and the target sits after the whole title.
        EXPECT_LE(w.bounds(target).right(), w.bounds(harness.get()).right() + 0.5);
        if (shown != u"gone") {
            EXPECT_GE(w.bounds(target).left(), w.bounds(title).right());
        }
        w.screenshot(QStringLiteral("run-step-row-%1").arg(int(c.offered)));
    }
}
