/*
 * Drives a dependency map for its view: it takes a graph from the workspace or from show(),
 * derives faces, layout, cards, selection and files from it, and answers the view's questions in
 * content coordinates. A new graph passes through refreshFaces(), refreshZoom() and
 * refreshSelection() in that order, because cards need faces and a layout. The chosen node, tab
 * and zoom live in the workspace's work selection; user actions write them there, and the
 * workChanged handler reads them back. Only a pinch in progress is held here.
 */
#include "Nembra/DependencyMap/Views/MapPresenter.h"

#include "Nembra/DependencyMap/MapState.h"
#include "Nembra/Workspace/Workspace.h"

#include <QVariantMap>

#include <cmath>

namespace Nembra {

namespace {

// These titles are also the values compared with graphTab, so a reworded title no longer matches a
// tab stored under the old one.
const QString summaryTab = QStringLiteral("节点概要");
const QString nodeFilesTab = QStringLiteral("节点产物");
const QString allFilesTab = QStringLiteral("全部节点产物");

QVariantList links(const QList<WorkItemRecord>& nodes)
{
    QVariantList result;
    for (const WorkItemRecord& node : nodes)
        result.append(QVariantMap{{QStringLiteral("id"), node.id()}, {QStringLiteral("title"), node.title()}});
    return result;
}

// Padded to six digits, so 0x07C160 keeps its leading zero and reads "#07c160".
QString hex(unsigned rgb)
{
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

} // namespace

MapPresenter::MapPresenter(QObject* parent)
    : QObject(parent), m_cards(new MapCards(this)), m_nodeList(new MapNodeList(this))
{
}

QObject* MapPresenter::workspace() const
{
    return m_workspace;
}

void MapPresenter::setWorkspace(QObject* object)
{
    // An object of another type becomes null and so clears the workspace.
    auto* workspace = qobject_cast<Workspace*>(object);
    if (workspace == m_workspace)
        return;
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    m_workspace = workspace;
    // The file list belongs to one workspace; deleting it also cancels its running listing.
    delete m_files;
    m_files = workspace ? new NodeFiles(workspace, this) : nullptr;
    if (workspace) {
        connect(workspace, &Workspace::tasksChanged, this, [this] {
            // A graph handed over by show() is not replaced when tasks change.
            if (m_following)
                rebuildGraph();
        });
        connect(workspace, &Workspace::workChanged, this, [this] {
            // The zoom comes first, because centring on a new selection needs the new scale and
            // layout.
            refreshZoom();
            refreshSelection(true);
        });
        // These changes affect names and pictures only, so the graph and layout stay.
        for (auto signal : {&Workspace::workersChanged, &Workspace::managersChanged, &Workspace::matrixChanged})
            connect(workspace, signal, this, [this] {
                refreshFaces();
                refreshCards();
            });
    }
    emit workspaceChanged();
    emit filesChanged();
    // Catches up on a task that was set before there was a workspace.
    if (m_following)
        rebuildGraph();
}

void MapPresenter::setTask(const QString& id)
{
    // The same id is ignored only while following, so a call after show() returns to the
    // workspace's own graph.
    if (id == m_task && m_following)
        return;
    m_task = id;
    m_following = true;
    emit taskChanged();
    rebuildGraph();
}

// From here on the map keeps this graph until setTask() is called.
void MapPresenter::show(TaskGraph graph, WorkItemRecord item)
{
    m_following = false;
    m_graph = std::move(graph);
    m_item = std::move(item);
    refreshFaces();
    emit graphChanged();
    refreshZoom();
    refreshSelection(false);
}

void MapPresenter::rebuildGraph()
{
    if (!m_workspace)
        return;
    const QList<WorkItemRecord>& records = m_workspace->records();
    const auto item = std::find_if(records.cbegin(), records.cend(), [&](const WorkItemRecord& r) { return r.id() == m_task; });
    // A task that is gone leaves an empty graph and an empty item, which clears the map.
    if (item == records.cend()) {
        m_graph = TaskGraph();
        m_item = WorkItemRecord();
    } else {
        m_item = *item;
        m_graph = TaskGraph(m_item, records);
    }
    refreshFaces();
    emit graphChanged();
    refreshZoom();
    refreshSelection(false);
}

// Works without a workspace too; the owner's name then comes from the owner id alone.
NodeCard MapPresenter::face(const WorkItemRecord& node) const
{
    const QList<NBCore::JSONObject> none;
    return nodeCard(node, m_workspace ? m_workspace->workers() : none, m_workspace ? m_workspace->managers() : none);
}

void MapPresenter::refreshFaces()
{
    m_faces.clear();
    m_pictures.clear();
    m_faces.reserve(m_graph.nodes.size());
    for (const WorkItemRecord& node : std::as_const(m_graph.nodes)) {
        NodeCard card = face(node);
        std::optional<Portrait> picture;
        // A node without an owner's name gets no picture at all; otherwise the portrait has at
        // least the name, and an address too when the node's room is known.
        if (!card.name.isEmpty()) {
            picture = Portrait{QStringLiteral("agent"), card.name};
            if (m_workspace) {
                const auto room = m_workspace->matrix().rooms.constFind(node.room());
                if (room != m_workspace->matrix().rooms.cend())
                    picture->uri = m_workspace->portrait(card.member, *room).uri;
            }
        }
        m_pictures.insert(node.id(), picture);
        // Moves the card away, so it has to come after the last use of its name and member.
        m_faces.insert(node.id(), std::move(card));
    }
}

qreal MapPresenter::fitScale() const
{
    return MapZoom::fit(m_canvasWidth, m_graph.columns.size());
}

// The zoom before any pinch: the stored one, or the fit, which follows the canvas width.
double MapPresenter::baseZoom() const
{
    if (m_workspace && m_workspace->work().graphZoom)
        return *m_workspace->work().graphZoom;
    return fitScale();
}

// Replaces the layout before the cards and edges are renewed, as both are placed by it. A base of
// 0.9 pinched by 1.5 draws at 1.35; pinched by 3 it stops at 2.0.
void MapPresenter::refreshZoom()
{
    // The drawn scale: the chosen zoom, else the fit, times a pinch in progress.
    m_scale = MapZoom::clamp(baseZoom() * m_magnification);
    m_layout = MapLayout(m_graph, m_scale);
    emit layoutChanged();
    refreshCards();
    emit edgesChanged();
}

void MapPresenter::refreshSelection(bool follow)
{
    const std::optional<QString> chosen = m_workspace ? m_workspace->work().graphNode : std::nullopt;
    const WorkItemRecord next = selectedNode(m_graph, chosen, m_item);
    const bool moved = next.id() != m_selected.id();
    // A record whose content changed under the same id renews the rows and cards but does not
    // scroll the map.
    const bool changed = moved || next.raw() != m_selected.raw();
    m_selected = next;
    if (changed) {
        QList<MapNodeList::Row> rows;
        rows.reserve(m_graph.nodes.size());
        const QString id = m_selected.id();
        for (const WorkItemRecord& node : std::as_const(m_graph.nodes))
            rows.append({node.id(), node.title(), node.stage(), node.id() == id});
        m_nodeList->update(std::move(rows));
        refreshCards();
        emit edgesChanged();
    }
    emit selectionChanged();
    // Runs even when the node is the same, since the tab may have changed; setTasks() ignores ids
    // it already lists.
    refreshFiles();
    // Scrolls only when asked to follow, for another node, and when the map is drawn larger than
    // its fit.
    if (follow && moved && m_scale > fitScale()) {
        if (const auto center = m_layout.centers.constFind(m_selected.key()); center != m_layout.centers.cend()) {
            const QRectF area = drawing();
            emit centreOn(area.x() + center->x(), area.y() + center->y());
        }
    }
}

// Makes cards only for nodes near the viewport. A viewport of 800 by 600 at (400, 300) takes in x
// from -400 to 2000 and y from -300 to 1500. Until a viewport is known, the canvas size at the
// content's origin serves instead.
void MapPresenter::refreshCards()
{
    const QRectF area = drawing();
    // One viewport of margin on every side, so that a short scroll finds its cards made.
    const QRectF near = m_viewport.isEmpty()
                            ? QRectF(0, 0, m_canvasWidth, m_canvasHeight).adjusted(-m_canvasWidth, -m_canvasHeight, m_canvasWidth, m_canvasHeight)
                            : m_viewport.adjusted(-m_viewport.width(), -m_viewport.height(), m_viewport.width(), m_viewport.height());
    const QSizeF card = m_layout.card;
    const QString selected = m_selected.id();
    QList<MapCards::Card> cards;
    for (const WorkItemRecord& node : std::as_const(m_graph.nodes)) {
        const auto center = m_layout.centers.constFind(node.key());
        if (center == m_layout.centers.cend())
            continue;
        // Centres are in drawing coordinates; adding the drawing's corner and taking off half a
        // card gives the top-left corner in content coordinates.
        const QRectF rect(area.x() + center->x() - card.width() / 2, area.y() + center->y() - card.height() / 2,
                          card.width(), card.height());
        if (!rect.intersects(near))
            continue;
        const QString id = node.id();
        // refreshFaces() must have run for this graph, since a missing id would insert an empty
        // face here.
        const NodeCard& face = m_faces[id];
        cards.append({id, rect, face.title, face.look.symbol, hex(face.look.accent), toneName(face.tone), face.name,
                      m_pictures.value(id), face.tag, face.label, id == selected});
    }
    m_cards->update(std::move(cards));
}

// The summary tab hands over an empty list, which cancels a listing still running for another tab.
void MapPresenter::refreshFiles()
{
    if (!m_files)
        return;
    const QString current = tab();
    // A map without a task (hidden, or its task gone) lists nothing and asks nothing.
    if (current == nodeFilesTab && !m_selected.key().isEmpty())
        m_files->setTasks({m_selected});
    else if (current == allFilesTab)
        m_files->setTasks(m_graph.nodes);
    else
        m_files->setTasks({});
}

void MapPresenter::setCanvasWidth(qreal width)
{
    if (width == m_canvasWidth)
        return;
    m_canvasWidth = width;
    refreshZoom();
}

// The height does not affect the fit, but it moves the centred drawing and with it the cards and
// edges.
void MapPresenter::setCanvasHeight(qreal height)
{
    if (height == m_canvasHeight)
        return;
    m_canvasHeight = height;
    refreshZoom();
}

// Scrolling leaves scale and layout alone, so only the cards and edges are renewed.
void MapPresenter::setViewport(qreal x, qreal y, qreal width, qreal height)
{
    const QRectF next(x, y, width, height);
    if (next == m_viewport)
        return;
    m_viewport = next;
    refreshCards();
    emit edgesChanged();
}

QString MapPresenter::toolbarText() const
{
    return QStringLiteral("依赖关系 · %1 个节点").arg(m_graph.nodes.size());
}

QString MapPresenter::percent() const
{
    return MapZoom::percent(m_scale);
}

// Never less than the canvas, which lets drawing() centre a small map: a drawing 702 wide in
// content 1000 wide starts at 149.
qreal MapPresenter::contentWidth() const
{
    return std::max(m_canvasWidth, m_layout.size.width() + 2 * padding);
}

qreal MapPresenter::contentHeight() const
{
    return std::max(m_canvasHeight - toolbarHeight, m_layout.size.height() + 2 * padding);
}

QRectF MapPresenter::drawing() const
{
    const QSizeF size = m_layout.size;
    return {(contentWidth() - size.width()) / 2, (contentHeight() - size.height()) / 2, size.width(), size.height()};
}

QVariantList MapPresenter::legend() const
{
    QVariantList entries;
    // Uses the same mapping from text to tone as the cards, so the legend's colours agree with
    // theirs.
    for (const QString& stage : legendStages(m_graph))
        entries.append(QVariantMap{{QStringLiteral("text"), stage}, {QStringLiteral("tone"), toneName(stageColor(stage))}});
    return entries;
}

QString MapPresenter::unresolvedText() const
{
    return unresolvedNotice(m_graph);
}

// False while the selected node is the map's own task, for which openDetails() does nothing.
bool MapPresenter::openShown() const
{
    return m_selected.id() != m_item.id();
}

QString MapPresenter::tab() const
{
    return m_workspace ? m_workspace->work().graphTab : summaryTab;
}

QStringList MapPresenter::tabs() const
{
    return {summaryTab, nodeFilesTab, allFilesTab};
}

QString MapPresenter::summaryText() const
{
    // The owner by the name its node card shows, not by a raw user id.
    const auto known = m_faces.constFind(m_selected.id());
    // The selected record can be missing from the faces, as when an empty graph falls back to the
    // item; its name is then worked out on the spot.
    const QString owner = m_selected.owner().isEmpty() ? QString()
                          : known != m_faces.cend() ? known->name
                                                    : face(m_selected).name;
    return (owner.isEmpty() ? QStringLiteral("未分配") : owner) + QStringLiteral(" · ") + m_selected.stage();
}

QVariantList MapPresenter::upstream() const
{
    return links(m_graph.upstream(m_selected));
}

QVariantList MapPresenter::downstream() const
{
    return links(m_graph.downstream(m_selected));
}

QString MapPresenter::listTitle() const
{
    return QStringLiteral("节点列表 · %1").arg(m_graph.nodes.size());
}

QList<MapEdge> MapPresenter::edges(const QRectF& area) const
{
    const QPointF origin = drawing().topLeft();
    // The area goes into drawing coordinates for the test, and the ends come back into content
    // coordinates below. Edges name their nodes by key, so the selection is passed by key and not
    // by id.
    QList<MapEdge> drawn = drawnEdges(m_graph, m_layout, m_selected.key(), area.translated(-origin));
    for (MapEdge& edge : drawn) {
        edge.start += origin;
        edge.end += origin;
    }
    return drawn;
}

// Writes only the work selection; m_selected follows when refreshSelection() next reads it.
void MapPresenter::select(const QString& id)
{
    if (m_workspace)
        m_workspace->editWork([&](WorkSelection& work) { work.graphNode = id; });
}

void MapPresenter::openDetails()
{
    if (m_workspace && openShown())
        m_workspace->openTask(m_selected);
}

void MapPresenter::chooseTab(const QString& tab)
{
    if (m_workspace)
        m_workspace->editWork([&](WorkSelection& work) { work.graphTab = tab; });
}

void MapPresenter::storeZoom(std::optional<double> zoom)
{
    // Reset before the edit, so that a refresh it causes does not apply the pinch twice: 1.0
    // pinched by 1.5 is stored as 1.5 and would otherwise be drawn at 2.0.
    m_magnification = 1.0;
    if (m_workspace)
        m_workspace->editWork([&](WorkSelection& work) { work.graphZoom = zoom; });
    // Also redraws a map without a workspace, where nothing is stored and the reset pinch still
    // has to show.
    refreshZoom();
}

// Stores no zoom, so the scale follows the canvas width again.
void MapPresenter::fit()
{
    storeZoom(std::nullopt);
}

// Steps from the drawn scale, so a fitted map at 0.95 goes to a stored 0.8.
void MapPresenter::zoomOut()
{
    if (canZoomOut())
        storeZoom(MapZoom::out(m_scale));
}

void MapPresenter::zoomIn()
{
    if (canZoomIn())
        storeZoom(MapZoom::in(m_scale));
}

// The factor applies to the base zoom and so covers the whole gesture, not the step since the last
// call. Zero, negative and non-finite values count as 1.
void MapPresenter::pinch(qreal magnification)
{
    m_magnification = std::isfinite(magnification) && magnification > 0 ? magnification : 1.0;
    refreshZoom();
}

void MapPresenter::endPinch(qreal magnification)
{
    const double factor = std::isfinite(magnification) && magnification > 0 ? magnification : 1.0;
    // Clamped before it is stored: a base of 1.5 and a factor of 2 store 2.0, not 3.
    storeZoom(MapZoom::clamp(baseZoom() * factor));
}

void MapPresenter::wheel(qreal angleDelta)
{
    // A turn of zero would still store a zoom and so pin a map that was following its fit.
    if (!std::isfinite(angleDelta) || angleDelta == 0)
        return;
    // A huge turn still lands within the bounds; the power is capped before it overflows.
    const double notches = std::clamp(angleDelta / 120.0, -100.0, 100.0);
    // Each notch is a finished pinch: a delta of 240 is two notches, a factor of 1.21, and -120
    // gives about 0.91.
    endPinch(std::pow(MapZoom::notch, notches));
}

} // namespace Nembra
