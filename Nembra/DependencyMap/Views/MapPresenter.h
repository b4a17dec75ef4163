#pragma once

#include "Nembra/DependencyMap/MapCards.h"
#include "Nembra/DependencyMap/MapLayout.h"
#include "Nembra/DependencyMap/MapState.h"
#include "Nembra/DependencyMap/NodeCard.h"
#include "Nembra/DependencyMap/NodeFiles.h"
#include "Nembra/Workbench/TaskGraph.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Nembra {

class Workspace;

// The dependency map of one task: its graph, the zoom and selection kept in the work selection, the
// layout at the drawn scale, the cards near the visible area, the legend and notices, the selected
// node's summary and output lists, and the node list. The view lays it out; the painted arrows ask it
// for the edges that cross the visible area.
class MapPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    // The record id of the panel's task; the graph is built from the workspace's records.
    Q_PROPERTY(QString task READ task WRITE setTask NOTIFY taskChanged)
    Q_PROPERTY(qreal canvasWidth READ canvasWidth WRITE setCanvasWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal canvasHeight READ canvasHeight WRITE setCanvasHeight NOTIFY layoutChanged)
    Q_PROPERTY(QString toolbarText READ toolbarText NOTIFY graphChanged)
    Q_PROPERTY(QString percent READ percent NOTIFY layoutChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY layoutChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY layoutChanged)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY layoutChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY layoutChanged)
    Q_PROPERTY(QRectF drawing READ drawing NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList legend READ legend NOTIFY graphChanged)
    Q_PROPERTY(bool cycleShown READ cycleShown NOTIFY graphChanged)
    Q_PROPERTY(QString unresolvedText READ unresolvedText NOTIFY graphChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    Q_PROPERTY(bool openShown READ openShown NOTIFY selectionChanged)
    Q_PROPERTY(QString tab READ tab NOTIFY selectionChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList upstream READ upstream NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList downstream READ downstream NOTIFY selectionChanged)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY graphChanged)
    Q_PROPERTY(Nembra::MapCards* cards READ cards CONSTANT)
    Q_PROPERTY(Nembra::MapNodeList* nodeList READ nodeList CONSTANT)
    Q_PROPERTY(Nembra::NodeFiles* files READ files NOTIFY filesChanged)

public:
    static constexpr double toolbarHeight = 34;
    static constexpr double padding = 11;

    explicit MapPresenter(QObject* parent = nullptr);

    QObject* workspace() const;
    void setWorkspace(QObject* workspace);
    QString task() const { return m_task; }
    void setTask(const QString& id);
    // Shows a given graph of a given task, without following the records.
    void show(TaskGraph graph, WorkItemRecord item);

    qreal canvasWidth() const { return m_canvasWidth; }
    void setCanvasWidth(qreal width);
    qreal canvasHeight() const { return m_canvasHeight; }
    void setCanvasHeight(qreal height);
    // The visible part of the scroll area's content.
    Q_INVOKABLE void setViewport(qreal x, qreal y, qreal width, qreal height);

    const TaskGraph& graph() const { return m_graph; }
    const MapLayout& layout() const { return m_layout; }
    const WorkItemRecord& selected() const { return m_selected; }
    QString toolbarText() const;
    QString percent() const;
    qreal scale() const { return m_scale; }
    qreal fitScale() const;
    // The chosen zoom, else the fit.
    double baseZoom() const;
    bool canZoomOut() const { return m_scale > MapZoom::minimum; }
    bool canZoomIn() const { return m_scale < MapZoom::maximum; }
    qreal contentWidth() const;
    qreal contentHeight() const;
    // Where the drawing sits in the content.
    QRectF drawing() const;
    QVariantList legend() const;
    bool cycleShown() const { return !m_graph.cyclic.isEmpty(); }
    QString unresolvedText() const;
    QString selectedTitle() const { return m_selected.title(); }
    bool openShown() const;
    QString tab() const;
    QStringList tabs() const;
    QString summaryText() const;
    QVariantList upstream() const;
    QVariantList downstream() const;
    QString listTitle() const;
    MapCards* cards() const { return m_cards; }
    MapNodeList* nodeList() const { return m_nodeList; }
    NodeFiles* files() const { return m_files; }
    // The arrows that cross `area`, in content coordinates, positioned in content coordinates.
    QList<MapEdge> edges(const QRectF& area) const;

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void openDetails();
    Q_INVOKABLE void chooseTab(const QString& tab);
    Q_INVOKABLE void fit();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void zoomIn();
    // A pinch in progress scales the drawing live; its end stores the zoom.
    Q_INVOKABLE void pinch(qreal magnification);
    Q_INVOKABLE void endPinch(qreal magnification);
    // A wheel turn with Ctrl, in eighths of a degree as wheel events give it: a pinch of 1.1 per notch.
    Q_INVOKABLE void wheel(qreal angleDelta);

signals:
    void workspaceChanged();
    void taskChanged();
    void graphChanged();
    void layoutChanged();
    void selectionChanged();
    void filesChanged();
    // The painted arrows need drawing again.
    void edgesChanged();
    // Bring this content point to the middle of the visible area.
    void centreOn(qreal x, qreal y);

private:
    void rebuildGraph();
    // A node's card, with its owner named as the workspace knows it.
    NodeCard face(const WorkItemRecord& node) const;
    void refreshFaces();
    void refreshZoom();
    void refreshSelection(bool follow);
    void refreshCards();
    void refreshFiles();
    void storeZoom(std::optional<double> zoom);

    QPointer<Workspace> m_workspace;
    QString m_task;
    bool m_following = false;
    TaskGraph m_graph;
    WorkItemRecord m_item;
    WorkItemRecord m_selected;
    MapLayout m_layout{TaskGraph(), 1.0};
    QHash<QString, NodeCard> m_faces;
    QHash<QString, std::optional<Portrait>> m_pictures;
    qreal m_canvasWidth = 600;
    qreal m_canvasHeight = 245;
    QRectF m_viewport;
    double m_scale = 1.0;
    double m_magnification = 1.0;
    MapCards* m_cards;
    MapNodeList* m_nodeList;
    NodeFiles* m_files = nullptr;
};

} // namespace Nembra
