// The dependency map's rules without a window: layout, stage colours, zoom, the selected node, the
// legend and notices, the cards and the arrows.
#include "Nembra/DependencyMap/MapLayout.h"
#include "Nembra/DependencyMap/MapState.h"
#include "Nembra/DependencyMap/NodeCard.h"
#include "tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace Nembra;

namespace {

// Builds small task graphs from JSON records and checks what the map's free functions and value
// types return for them, with no server or event loop. Records from node() go either through
// TaskGraph's own constructor, which works out the graph from the dependencies, or through
// columnsOf(), which fills nodes and columns by hand so that a layout can be tested alone. The
// edge test joins the two halves: it adds edges to a hand-made graph and passes its MapLayout on
// to drawnEdges.
WorkItemRecord node(const QString& key, const QStringList& after = {}, const QString& status = QStringLiteral("pending"),
                    const QString& owner = {})
{
    // Team and project are the same for each record, so ids differ in the key alone; the id
    // "t/p/gone" used further down relies on that form.
    const QJsonObject row{{"task_id", key}, {"team_id", "t"}, {"project_id", "p"}, {"status", status},
                          {"assigned_to", owner}, {"depends_on", QJsonArray::fromStringList(after)}};
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // throughout the jsonObject call.
    return WorkItemRecord(NBTest::jsonObject(QJsonDocument(row).toJson().constData()));
}

// A graph whose columns hold these numbers of nodes, and no edges.
TaskGraph columnsOf(const QList<int>& counts)
{
    TaskGraph graph;
    // Runs on across the columns to keep keys unique: {1, 3, 2} gives n0, then n1 to n3, then n4
    // and n5.
    int index = 0;
    for (int count : counts) {
        QList<WorkItemRecord> column;
        for (int i = 0; i < count; ++i)
            column.append(node(QStringLiteral("n%1").arg(index++)));
        // The nodes are stored twice, flat and by column, in the same order. The layout test pairs
        // its expected centres with the flat list by index.
        graph.nodes += column;
        graph.columns.append(column);
    }
    return graph;
}

} // namespace

TEST(MapLayout, PlacesColumnsOfCardsAtEveryScale)
{
    struct Case {
        QList<int> columns;
        double scale;
        QSizeF card;
        QSizeF size;
        QList<QPointF> centers;
    };
    // Only the card's width follows the scale. Gaps stay 42 across and 28 down, with 4 above and
    // below the tallest column: at 2.0 two columns take 2 * 412 + 42 = 866, and three cards take 3
    // * 68 + 2 * 28 + 8 = 268. Shorter columns are centred, so a lone card beside three sits at
    // 268 / 2 = 134. A graph without columns still gets the size of one card.
    const QList<Case> cases{
        {{1, 3, 2}, 1.0, {206, 68}, {702, 268}, {{103, 134}, {351, 38}, {351, 134}, {351, 230}, {599, 86}, {599, 182}}},
        {{}, 1.0, {206, 68}, {206, 76}, {}},
        {{1}, 1.0, {206, 68}, {206, 76}, {{103, 38}}},
        {{1, 2}, 1.0, {206, 68}, {454, 172}, {{103, 86}, {351, 38}, {351, 134}}},
        {{2, 1}, 2.0, {412, 68}, {866, 172}, {{206, 38}, {206, 134}, {660, 86}}},
        {{3}, 0.6, {123.6, 68}, {123.6, 268}, {{61.8, 38}, {61.8, 134}, {61.8, 230}}},
    };
    for (const Case& c : cases) {
        const TaskGraph graph = columnsOf(c.columns);
        const MapLayout layout(graph, c.scale);
        EXPECT_NEAR(layout.card.width(), c.card.width(), 1e-9);
        EXPECT_NEAR(layout.card.height(), c.card.height(), 1e-9);
        EXPECT_NEAR(layout.size.width(), c.size.width(), 1e-9) << c.columns.size();
        EXPECT_NEAR(layout.size.height(), c.size.height(), 1e-9);
        ASSERT_EQ(layout.centers.size(), c.centers.size());
        for (qsizetype i = 0; i < c.centers.size(); ++i) {
            // Centres are looked up by key. A missing key would yield the default point (0, 0),
            // which matches none of the expected centres.
            const QPointF at = layout.centers.value(graph.nodes[i].key());
            EXPECT_NEAR(at.x(), c.centers[i].x(), 1e-9) << i;
            EXPECT_NEAR(at.y(), c.centers[i].y(), 1e-9) << i;
        }
    }
}

TEST(MapLayout, StageColours)
{
    // The whole text has to match: 完成 is Muted although it is the tail of 已完成.
    const QList<std::pair<QString, StageTone>> cases{
        {"已完成", StageTone::Completed}, {"进行中", StageTone::Running}, {"待验收", StageTone::PendingTool},
        {"需修订", StageTone::PendingTool}, {"受阻", StageTone::Danger},    {"失败", StageTone::Danger},
        {"", StageTone::Muted},           {"已派发", StageTone::Muted},    {"完成", StageTone::Muted}};
    for (const auto& [stage, tone] : cases)
        EXPECT_EQ(stageColor(stage), tone) << stage.toStdString();
}

TEST(MapZoom, FitButtonsAndPinchStayWithinBounds)
{
    // Three cards at scale 1 need 3 * 206 = 618. Of the 500 available, 392 remain after two gaps
    // of 42 and a further 24, which gives 0.634, shown as 63%.
    EXPECT_NEAR(MapZoom::fit(500, 3), 392.0 / 618.0, 1e-9);
    EXPECT_EQ(MapZoom::percent(MapZoom::fit(500, 3)), QStringLiteral("63%"));
    EXPECT_EQ(MapZoom::percent(0.85), QStringLiteral("85%"));
    // Fitting never enlarges past 1.0, although zooming by hand may reach 2.0.
    EXPECT_EQ(MapZoom::fit(5000, 2), 1.0);
    // Seven gaps of 42 already exceed 200, so the computed scale is negative and the lower bound
    // applies.
    EXPECT_EQ(MapZoom::fit(200, 8), 0.6);
    EXPECT_NEAR(MapZoom::out(0.7), 0.6, 1e-12);
    EXPECT_NEAR(MapZoom::in(1.9), 2.0, 1e-12);
    // Comparisons with NaN are false, so clamp has to turn NaN into a real number to pass both
    // tests.
    for (const double wild : std::initializer_list<double>{1e300, -5.0, 0.0, std::nan(""), double(INFINITY)})
        EXPECT_TRUE(MapZoom::clamp(wild) >= 0.6 && MapZoom::clamp(wild) <= 2.0) << wild;
}

TEST(MapState, SelectedNodeFallsBackInOrder)
{
    const WorkItemRecord done = node("a", {}, "completed");
    const WorkItemRecord open = node("b");
    const WorkItemRecord item = node("c");
    const QList<WorkItemRecord> records{done, open, item};
    const TaskGraph graph(item, records);
    // A chosen id found in the graph wins over the item.
    EXPECT_EQ(selectedNode(graph, open.id(), item).key(), "b");
    // An id the graph doesn't hold is passed over, and the item is next because it is a node
    // itself.
    EXPECT_EQ(selectedNode(graph, QStringLiteral("t/p/gone"), item).key(), "c");
    const WorkItemRecord outside = WorkItemRecord(NBTest::jsonObject(R"({"task_id":"x","team_id":"t","project_id":"p","task_kind":"main"})"));
    // With no choice and an item outside the graph, an unfinished node is taken: b, not the
    // completed a that precedes it in the records.
    EXPECT_EQ(selectedNode(graph, std::nullopt, outside).key(), "b");
    // Cancelled counts as finished too, otherwise d would be picked here instead of the first
    // node.
    const TaskGraph finished(done, {done, node("d", {}, "cancelled")});
    EXPECT_EQ(selectedNode(finished, std::nullopt, outside).key(), "a");
    // With no nodes at all, the item itself comes back.
    EXPECT_EQ(selectedNode(TaskGraph(), std::nullopt, outside).key(), "x");
}

TEST(MapState, LegendAndUnresolvedNoticeAreInCodePointOrder)
{
    // These keys tell code point order from UTF-16 order: U+1F600 is stored as a surrogate pair
    // starting at D83D, so comparing code units would put it before U+FF21.
    const QList<WorkItemRecord> records{node("a", {"\U0001F600", "z"}, "completed"), node("b", {"\uFF21"}, "running"),
                                        node("c", {}, "completed")};
    const TaskGraph graph(records.first(), records);
    // Two nodes are completed, yet the stage is listed once.
    EXPECT_EQ(legendStages(graph), (QStringList{"已完成", "进行中"}));
    EXPECT_EQ(unresolvedNotice(graph), QStringLiteral("未加载的依赖 · z、\uFF21、\U0001F600"));
    EXPECT_EQ(unresolvedNotice(TaskGraph()), QString());
}

TEST(NodeCard, OwnerStageAndLabel)
{
    // @shared:x belongs to a worker and a manager at once, which shows whose name is preferred.
    const QList<NBCore::JSONObject> workers{NBTest::jsonObject(R"({"name":"代码助手","matrixUserID":"@coder:x"})"),
                                            NBTest::jsonObject(R"({"name":"共用","matrixUserID":"@shared:x"})")};
    const QList<NBCore::JSONObject> managers{NBTest::jsonObject(R"({"name":"经理","matrixUserID":"@shared:x"})")};
    struct Case {
        const char* name;
        WorkItemRecord node;
        QString shown;
        QString member;
        QString symbol;
        unsigned accent;
        QString tag;
        QString label;
    };
    // The label joins key, stage and owner, leaving out a missing owner. The tag is empty for a
    // completed node, though its label still names the stage. An unmatched Matrix id is shortened
    // to mia for display, while member keeps it whole.
    const QList<Case> cases{
        {"worker by Matrix id", node("a", {}, "running", "@coder:x"), "代码助手", "@coder:x", "arrow.clockwise", 0xF4BD2B,
         "进行中", "a，进行中，代码助手"},
        {"a worker wins over a manager", node("a", {}, "running", "@shared:x"), "共用", "@shared:x", "arrow.clockwise",
         0xF4BD2B, "进行中", "a，进行中，共用"},
        {"an unmatched Matrix id", node("a", {}, "revision", "@mia:server"), "mia", "@mia:server", "arrow.counterclockwise",
         0xEE7D89, "需修订", "a，需修订，mia"},
        {"a plain name", node("a", {}, "failed", "设计助手"), "设计助手", "设计助手", "exclamationmark.circle", 0xEE7D89,
         "失败", "a，失败，设计助手"},
        {"no owner, completed", node("a", {}, "completed"), "", "", "checkmark.circle", 0x07C160, "", "a，已完成"},
        {"delegated", node("a", {}, "delegated"), "", "", "clock", 0x94A3B8, "已派发", "a，已派发"},
    };
    for (const Case& c : cases) {
        const NodeCard card = nodeCard(c.node, workers, managers);
        EXPECT_EQ(card.name, c.shown) << c.name;
        EXPECT_EQ(card.member, c.member) << c.name;
        EXPECT_EQ(card.look.symbol, c.symbol) << c.name;
        EXPECT_EQ(card.look.accent, c.accent) << c.name;
        EXPECT_EQ(card.tag, c.tag) << c.name;
        EXPECT_EQ(card.label, c.label) << c.name;
    }
}

TEST(MapEdges, DrawsOnlyForwardEdgesAndHighlightsTheCurrentNodes)
{
    // Three columns, with a backward edge, one within a column and one to a key without a centre.
    TaskGraph graph = columnsOf({1, 1, 1});
    graph.edges = {{"n0", "n1"}, {"n1", "n2"}, {"n0", "n2"}, {"n2", "n0"}, {"n1", "n1"}, {"n1", "gone"}};
    const MapLayout layout(graph, 1.0);
    // The visible area is the whole drawing, so edges are left out here for their direction or a
    // missing centre, not for being out of view.
    const QList<MapEdge> drawn = drawnEdges(graph, layout, QStringLiteral("n1"), QRectF(QPointF(0, 0), layout.size));
    QStringList shown;
    // A trailing star marks a highlighted edge, so one list checks order, ends and highlight
    // together. n0>n2 passes over n1's column but doesn't touch n1, so it stays plain.
    for (const MapEdge& edge : drawn)
        shown.append(edge.source + u'>' + edge.target + (edge.highlighted ? u'*' : u' '));
    EXPECT_EQ(shown, (QStringList{"n0>n1*", "n1>n2*", "n0>n2 "}));
    // Edges run from the right side of one card to the left side of the next: 103 + 103 = 206 and
    // 351 - 103 = 248.
    EXPECT_EQ(drawn[0].start, QPointF(206, 38));
    EXPECT_EQ(drawn[0].end, QPointF(248, 38));
    // Far outside the drawing nothing crosses.
    EXPECT_TRUE(drawnEdges(graph, layout, {}, QRectF(5000, 5000, 100, 100)).isEmpty());
}
