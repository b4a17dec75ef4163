// The dependency map in the real window, headless: the demo's twelve-node project on the task panel's
// "拓扑" tab at fit and at 200 %, the node list, selecting by card, link and row, the highlighted arrows,
// "打开详情", the node outputs, the zoom controls with pinches and the wheel, and an empty graph.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/DependencyMap/Views/MapEdges.h"
#include "Nembra/DependencyMap/Views/MapPresenter.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::MapPresenter;
using Nembra::SectionID;
using Nembra::WorkItemRecord;

namespace {

// Members are built in the order written and destroyed in reverse. The deployment therefore has
// its server when it starts, and the window is gone before the two it talks to. A test makes one
// MapWindow and starts with app-ios open on the map tab.
struct MapWindow {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;

    MapWindow()
    {
        w.resize(1160, 780);
        w.signIn(server);
        w.workspace().switchSection(SectionID::Work);
        // The records arrive some time after sign-in, and open() dereferences the one it looks up,
        // so the wait has to come first.
        EXPECT_TRUE(waitUntil([&] { return record("app-ios") != nullptr; }));
        open("app-ios");
    }

    // Searches the loaded records by key and gives null for a key not there. Callers use the
    // result at once or copy the record, so no pointer into the list is kept across a later
    // change. The cast is needed because this method is const while the window's workspace() is
    // reached as non-const.
    const WorkItemRecord* record(const QString& key) const
    {
        for (const WorkItemRecord& r : const_cast<Window&>(w).workspace().records()) {
            if (r.key() == key)
                return &r;
        }
        return nullptr;
    }
    // Opens the task first and sets the tab second, so that the tab is set on the new task's
    // selection. The wait is for twelve nodes, which suits the tasks of the demo project; a task
    // with a smaller graph has to be opened by hand, as the login-timeout test does.
    void open(const QString& key)
    {
        w.workspace().openTask(*record(key));
        w.workspace().editWork([](Nembra::WorkSelection& work) { work.tab = QStringLiteral("拓扑"); });
        EXPECT_TRUE(waitUntil([&] { return map() && map()->graph().nodes.size() == 12; }));
    }
    // The presenter is looked up anew on each call, so a view that was built again is picked up.
    // The result is null while no view has that name, which is why waits test it before use.
    MapPresenter* map() const
    {
        QQuickItem* view = w.find(QStringLiteral("taskMap"));
        return view ? view->property("presenter").value<MapPresenter*>() : nullptr;
    }
    QQuickItem* item(const QString& name) const { return w.find(name); }
    // Scrolls every list around the item until it is in view, innermost first, then clicks it. Measured
    // after the layouts have placed what the last press changed: a newly selected node's summary can
    // move the item below the panel's end.
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        // An ASSERT here returns from click() alone. The test goes on after the failure is
        // recorded, so its next expectation may fail as well.
        ASSERT_TRUE(target) << name.toStdString();
        w.nextFrame();
        // The inner list goes first because scrolling it moves the target within the outer one.
        // The target's place is measured again at each level for the same reason.
        for (QQuickItem* scroll = target->parentItem(); scroll; scroll = scroll->parentItem()) {
            if (!scroll->inherits("QQuickFlickable"))
                continue;
            const QRectF at = target->mapRectToItem(scroll, QRectF(0, 0, target->width(), target->height()));
            for (const auto& [offset, extent, near, far, size] :
                 {std::tuple{"contentX", "contentWidth", at.left(), at.right(), scroll->width()},
                  std::tuple{"contentY", "contentHeight", at.top(), at.bottom(), scroll->height()}}) {
                // The edges are measured in the scroller's own viewport, so 0 to its size is the
                // part in view. An item already wholly inside leaves the offset alone.
                if (near >= 0 && far <= size)
                    continue;
                const double content = scroll->property(extent).toDouble();
                const double now = scroll->property(offset).toDouble();
                // Centres the item, then keeps the offset within the content. With offset 100,
                // view 400 and an item from 500 to 540, the centred offset is 100 + 520 - 200 =
                // 420; content of 700 limits that to 300, and the item then lies at 300 to 340.
                // Content smaller than the view gives an upper limit of 0, so the lower bound
                // never exceeds the upper.
                scroll->setProperty(offset, std::clamp(now + (near + far) / 2 - size / 2, 0.0, std::max(0.0, content - size)));
            }
        }
        QCoreApplication::processEvents();
        w.click(target);
    }
    // The key must belong to a loaded record, since the lookup is dereferenced unchecked.
    QString id(const QString& key) const { return record(key)->id(); }
    std::optional<QString> graphNode() { return w.workspace().work().graphNode; }
    Nembra::MapEdges* edges() const { return qobject_cast<Nembra::MapEdges*>(item(QStringLiteral("mapEdges"))); }
    // The painted arrows of the next frame, "source>target" with "*" when highlighted.
    QStringList painted()
    {
        // update() schedules a repaint of the arrows. Without it the frame awaited next need not
        // draw them again, and the list could be that of an earlier selection.
        edges()->update();
        w.nextFrame();
        QStringList shown;
        for (const Nembra::MapEdge& edge : edges()->painted())
            shown.append(edge.source + u'>' + edge.target + (edge.highlighted ? QStringLiteral("*") : QString()));
        return shown;
    }
    // A zoom gesture carries the change relative to 1, so a factor of 3.0 is sent as 2.0 and 0.5
    // as -0.5. Begin and end carry no value and frame the gesture as a touchpad would.
    void pinch(qreal factor)
    {
        QQuickItem* canvas = item(QStringLiteral("mapScroll"));
        const QPointF at = w.bounds(canvas).center();
        const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
        for (auto [type, value] : {std::pair{Qt::BeginNativeGesture, 0.0}, std::pair{Qt::ZoomNativeGesture, factor - 1},
                                    std::pair{Qt::EndNativeGesture, 0.0}}) {
            // The first number is the count of fingers. Local and scene position are the same
            // point because the event goes to the window itself, which finds the item under it.
            QNativeGestureEvent event(type, device, 2, at, at, w.window()->mapToGlobal(at), value, {});
            QCoreApplication::sendEvent(w.window(), &event);
        }
        QCoreApplication::processEvents();
    }
    // Qt counts 120 units to a wheel notch, so two notches are sent as 240 and negative counts
    // turn the other way. Control is held, and the pointer is over the middle of the map.
    void wheel(int notches)
    {
        const QPointF at = w.bounds(item(QStringLiteral("mapScroll"))).center();
        QWheelEvent event(at, w.window()->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.window(), &event);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(DependencyMapWindow, TheDemoProjectMapsWithLegendNoticesAndList)
{
    MapWindow m;
    MapPresenter* map = m.map();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->toolbarText(), QStringLiteral("依赖关系 · 12 个节点"));
    EXPECT_EQ(map->graph().columns.size(), 7);
    EXPECT_TRUE(map->cycleShown());
    EXPECT_EQ(map->unresolvedText(), QStringLiteral("未加载的依赖 · legal-review"));
    EXPECT_TRUE(Window::shown(m.item(QStringLiteral("mapCycleNotice"))));
    EXPECT_TRUE(Window::shown(m.item(QStringLiteral("mapUnresolvedNotice"))));
    EXPECT_EQ(map->selectedTitle(), QStringLiteral("iOS 客户端"));
    // The selected node is the task whose panel is already open, so there is nothing to open. The
    // selection test sees the button appear once another node is chosen.
    EXPECT_FALSE(map->openShown());
    EXPECT_LT(map->scale(), 1.0);
    EXPECT_EQ(map->percent(), Nembra::MapZoom::percent(map->fitScale()));
    // At fit every card is near the visible area, and each is drawn.
    EXPECT_TRUE(waitUntil([&] { return map->cards()->rowCount() == 12; }));
    EXPECT_TRUE(waitUntil([&] { return m.item(QStringLiteral("mapCard-") + m.id("app-store")) != nullptr; }));
    m.w.screenshot(QStringLiteral("dependency-map-fit"));

    // 200 %, scrolled to the selected card.
    for (int i = 0; i < 12 && map->canZoomIn(); ++i)
        m.click(QStringLiteral("mapZoomIn"));
    EXPECT_EQ(m.w.workspace().work().graphZoom, 2.0);
    EXPECT_FALSE(m.item(QStringLiteral("mapZoomIn"))->isEnabled());
    // Selecting through the workspace leaves the scrolling to the map. A press through click()
    // could scroll the card into view by itself and hide a map that does not follow the selection.
    m.w.workspace().editWork([&](Nembra::WorkSelection& work) { work.graphNode = m.id("app-qa"); });
    QQuickItem* scroll = m.item(QStringLiteral("mapScroll"));
    ASSERT_TRUE(waitUntil([&] { return scroll->property("contentX").toDouble() > 0; }));
    const QRectF card = m.w.bounds(m.item(QStringLiteral("mapCard-") + m.id("app-qa")));
    EXPECT_NEAR(card.center().x(), m.w.bounds(scroll).center().x(), 2.0);
    m.w.screenshot(QStringLiteral("dependency-map-200"));

    m.click(QStringLiteral("mapFit"));
    // Fit clears the stored zoom instead of storing the fitted number, so an absent value means
    // "fit to the width at hand".
    EXPECT_EQ(m.w.workspace().work().graphZoom, std::nullopt);
    m.click(QStringLiteral("mapListToggle"));
    ASSERT_TRUE(waitUntil([&] { return m.item(QStringLiteral("mapRow-") + m.id("app-beta")) != nullptr; }));
    QQuickItem* panel = m.item(QStringLiteral("panelScroll"));
    // The list must have made the panel at least 300 px longer than its view before the scroll to
    // the end, or the picture would show the panel without its rows.
    ASSERT_TRUE(waitUntil([&] { return panel->property("contentHeight").toDouble() > panel->height() + 300; }));
    panel->setProperty("contentY", panel->property("contentHeight").toDouble() - panel->height());
    m.w.screenshot(QStringLiteral("dependency-map-list"));
}

TEST(DependencyMapWindow, CardsLinksAndRowsSelectAndOnlyTheSelectedEdgesAreHighlighted)
{
    MapWindow m;
    MapPresenter* map = m.map();
    // With app-ios selected, two arrows come in and two go out, and an arrow points from a task to
    // the one that depends on it. Comparing the whole filtered list also catches an extra
    // highlighted arrow.
    EXPECT_EQ(m.painted().filter(QStringLiteral("*")),
              (QStringList{"app-api>app-ios*", "app-design>app-ios*", "app-ios>app-docs*", "app-ios>app-qa*"}));
    // The match is on the whole string, so this arrow has to be drawn and has to be without the
    // star.
    EXPECT_TRUE(m.painted().contains(QStringLiteral("app-spec>app-design")));

    m.click(QStringLiteral("mapCard-") + m.id("app-push"));
    EXPECT_EQ(m.graphNode(), m.id("app-push"));
    EXPECT_EQ(m.painted().filter(QStringLiteral("*")), (QStringList{"app-api>app-push*", "app-push>app-qa*"}));
    EXPECT_TRUE(map->openShown());

    // The link exists because app-qa depends on app-push, the node selected just before; another
    // selection would offer other links.
    m.click(QStringLiteral("mapLink-") + m.id("app-qa"));
    EXPECT_EQ(m.graphNode(), m.id("app-qa"));
    m.click(QStringLiteral("mapListToggle"));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = m.item(QStringLiteral("mapRow-") + m.id("app-spec"))) != nullptr; }));
    m.click(row->objectName());
    EXPECT_EQ(m.graphNode(), m.id("app-spec"));
    EXPECT_EQ(map->downstream().size(), 2);
    EXPECT_TRUE(map->upstream().isEmpty());
    m.w.screenshot(QStringLiteral("dependency-map-row-selected"));

    // "打开详情" opens the selected node's own panel.
    m.click(QStringLiteral("mapOpenDetails"));
    ASSERT_TRUE(waitUntil([&] { return m.w.workspace().work().task == m.id("app-spec"); }));
    EXPECT_EQ(m.w.workspace().work().graphNode, std::nullopt);
}

TEST(DependencyMapWindow, NodeOutputsListFreshForEachNode)
{
    MapWindow m;
    m.w.workspace().editWork([&](Nembra::WorkSelection& work) {
        work.graphNode = m.id("app-design");
        work.graphTab = QStringLiteral("节点产物");
    });
    Nembra::NodeFiles* files = m.map()->files();
    // The row count is part of the wait. Going from two rows to one, the second wait cannot be met
    // by the list of the node left behind.
    ASSERT_TRUE(waitUntil([&] { return !files->loading() && files->rows().size() == 2; }));
    EXPECT_EQ(files->rows()[0].name, QStringLiteral("交互稿.pdf"));
    m.click(QStringLiteral("mapCard-") + m.id("app-spec"));
    ASSERT_TRUE(waitUntil([&] { return !files->loading() && files->rows().size() == 1; }));
    EXPECT_EQ(files->rows()[0].name, QStringLiteral("需求说明.md"));
    m.click(QStringLiteral("mapFile-0"));
    ASSERT_TRUE(m.w.workspace().preview());
    EXPECT_EQ(m.w.workspace().preview()->path, QStringLiteral("app/需求说明.md"));
    m.w.workspace().setPreview(std::nullopt);

    m.w.workspace().editWork([&](Nembra::WorkSelection& work) { work.graphTab = QStringLiteral("全部节点产物"); });
    ASSERT_TRUE(waitUntil([&] { return !files->loading(); }));
    EXPECT_EQ(files->rows().first().kind, QStringLiteral("title"));
    m.w.screenshot(QStringLiteral("dependency-map-outputs"));
}

TEST(DependencyMapWindow, AHiddenMapAsksForNoFiles)
{
    MapWindow m;
    // open() would wait for a twelve-node graph, so the task and its tab are set here directly.
    m.w.workspace().openTask(*m.record("login-timeout"));
    m.w.workspace().editWork([](Nembra::WorkSelection& work) {
        work.tab = QStringLiteral("拓扑");
        work.graphTab = QStringLiteral("节点产物");
    });
    // The map shown lists its node's files.
    ASSERT_TRUE(waitUntil([&] {
        return m.map() && m.map()->task() == m.id("login-timeout") && requestsTo(m.server, "/api/v1/tasks/login-timeout/files") > 0
               && !m.map()->files()->loading();
    }));

    // The first listing has been asked for and answered by now, so whatever the server records
    // after this line was sent because of the tab change.
    m.server.clearRequests();
    m.w.click(m.item(QStringLiteral("panelTab-概要")));
    ASSERT_TRUE(waitUntil([&] { return m.map()->task().isEmpty() && !m.map()->files()->loading(); }));
    m.w.nextFrame();
    // A request made with an empty task would have the path "/api/v1/tasks//files", so a doubled
    // slash gives it away.
    for (const NBFixture::RecordedRequest& request : m.server.requests())
        EXPECT_FALSE(request.path.contains("//")) << request.target.constData();
    QStringList shown;
    for (const Nembra::NodeFiles::Row& row : m.map()->files()->rows())
        shown.append(row.kind + u':' + row.text);
    EXPECT_TRUE(shown.isEmpty()) << "no failure line for a task that is not there: " << shown.join(u',').toStdString();
}

TEST(DependencyMapWindow, TheScrollBarsLeaveTheLastCardsInView)
{
    MapWindow m;
    // At 1.6 the map is wider than the panel, which is what brings the horizontal bar up.
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.graphZoom = 1.6; });
    QQuickItem* scroll = m.item(QStringLiteral("mapScroll"));
    QQuickItem* bar = m.item(QStringLiteral("mapHorizontalBar"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(bar) && scroll->property("contentWidth").toDouble() > scroll->width(); }));
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
    scroll->setProperty("contentX", std::max(0.0, scroll->property("contentWidth").toDouble() - scroll->width()));
    m.w.nextFrame();
    m.w.nextFrame();
    // The lowest card of the map, scrolled to its end, ends above the bar.
    double lowest = 0;
    for (const Nembra::MapCard& card : m.map()->cards()->cards()) {
        QQuickItem* item = m.item(QStringLiteral("mapCard-") + card.key);
        // A card far from the visible area may have no item, so absent and hidden ones are passed
        // over.
        if (item && Window::shown(item))
            lowest = std::max(lowest, m.w.bounds(item).bottom());
    }
    // With no card found the lowest edge would stay 0 and the next check would hold without
    // testing anything.
    ASSERT_GT(lowest, 0.0);
    EXPECT_LE(lowest, m.w.bounds(bar).top() + 0.5);
    m.w.screenshot(QStringLiteral("dependency-map-scrolled-end"));
}

TEST(DependencyMapWindow, ZoomFollowsButtonsPinchesAndTheWheelWithinBounds)
{
    MapWindow m;
    MapPresenter* map = m.map();
    auto zoom = [&] { return m.w.workspace().work().graphZoom; };
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.graphZoom = 0.7; });
    m.click(QStringLiteral("mapZoomOut"));
    // One step down takes 0.7 to 0.6, which is also the lower bound, so the button goes off. Steps
    // are compared with a tolerance because they are sums of fractions; values cut off at a bound
    // are compared exactly.
    EXPECT_NEAR(*zoom(), 0.6, 1e-9);
    EXPECT_FALSE(m.item(QStringLiteral("mapZoomOut"))->isEnabled());
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.graphZoom = 1.9; });
    m.click(QStringLiteral("mapZoomIn"));
    EXPECT_NEAR(*zoom(), 2.0, 1e-9);

    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.graphZoom = 1.0; });
    // Both pinches overshoot: 1.0 times 3.0 is held at 2.0, and 0.9 times 0.5, which is 0.45, at
    // 0.6.
    m.pinch(3.0);
    EXPECT_EQ(zoom(), 2.0);
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.graphZoom = 0.9; });
    m.pinch(0.5);
    EXPECT_EQ(zoom(), 0.6);
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.graphZoom = 1.0; });
    m.wheel(2);
    // Each notch multiplies the zoom by 1.1, so two give 1.21.
    EXPECT_NEAR(*zoom(), 1.21, 1e-9);
    m.wheel(-400);
    EXPECT_EQ(zoom(), 0.6);
    // 1.1 to the power 10,000 is about 10^414, beyond what a double can hold. The bound has to
    // give 2.0 for a factor of that size too.
    m.wheel(10'000);
    EXPECT_EQ(zoom(), 2.0);
    EXPECT_EQ(map->percent(), QStringLiteral("200%"));

    // Node, segment and zoom survive a rebuilt view and reset for another task.
    m.w.workspace().editWork([&](Nembra::WorkSelection& work) {
        work.graphNode = m.id("app-qa");
        work.graphTab = QStringLiteral("全部节点产物");
    });
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.tab = QStringLiteral("概要"); });
    m.w.workspace().editWork([](Nembra::WorkSelection& work) { work.tab = QStringLiteral("拓扑"); });
    ASSERT_TRUE(waitUntil([&] { return m.map() && m.map()->selected().key() == u"app-qa"; }));
    EXPECT_EQ(m.map()->tab(), QStringLiteral("全部节点产物"));
    EXPECT_EQ(m.map()->scale(), 2.0);
    m.open("app-android");
    EXPECT_EQ(zoom(), std::nullopt);
    EXPECT_EQ(m.graphNode(), std::nullopt);
    EXPECT_EQ(m.map()->tab(), QStringLiteral("节点概要"));
}

TEST(DependencyMapWindow, AFixedCanvasWidthAndAnEmptyGraph)
{
    MapWindow m;
    // This presenter has no view: the canvas width is given by hand and the graphs are handed to
    // show(), so the results do not depend on the size of the window.
    MapPresenter map;
    map.setWorkspace(&m.w.workspace());
    map.setCanvasWidth(500);
    const WorkItemRecord item = *m.record("app-ios");
    Nembra::TaskGraph three;
    for (const char* key : {"app-spec", "app-design", "app-ios"}) {
        three.nodes.append(*m.record(QString::fromLatin1(key)));
        // Each node gets a column of its own, so three columns have to share the 500 px.
        three.columns.append({three.nodes.last()});
    }
    map.show(three, item);
    EXPECT_EQ(map.percent(), QStringLiteral("63%"));

    // With no nodes the presenter falls back on the task itself for the title and the summary, and
    // the layout keeps a size above zero.
    map.show(Nembra::TaskGraph(), item);
    EXPECT_EQ(map.selectedTitle(), item.title());
    EXPECT_FALSE(map.openShown());
    EXPECT_EQ(map.toolbarText(), QStringLiteral("依赖关系 · 0 个节点"));
    EXPECT_EQ(map.listTitle(), QStringLiteral("节点列表 · 0"));
    EXPECT_TRUE(map.legend().isEmpty());
    EXPECT_EQ(map.layout().size, QSizeF(206, 76));
    EXPECT_EQ(map.cards()->rowCount(), 0);
    EXPECT_EQ(map.summaryText(), QStringLiteral("代码助手 · 进行中")) << "the owner by name, not " << item.owner().toStdString();
}
