#pragma once

#include "Nembra/Workspace/BoardOrder.h"
#include "Nembra/Workbench/Views/BoardColumn.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Nembra {

class Workspace;

// The task board of the work area: its filter bar, the stage columns of the board items, the
// archived rooms without tasks and the width class. Recomputed when one of its inputs changes (the task
// rows, the archived rooms, the board's fields of the work selection, the rooms' members, the task
// list's completeness, the user) and applied to the columns by a keyed diff.
class BoardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the work area")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filtersChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    Q_PROPERTY(QVariantList projectOptions READ projectOptions NOTIFY projectOptionsChanged)
    Q_PROPERTY(int projectIndex READ projectIndex NOTIFY filtersChanged)
    Q_PROPERTY(QString projectLabel READ projectLabel NOTIFY filtersChanged)
    Q_PROPERTY(bool oldestFirst READ oldestFirst NOTIFY filtersChanged)
    Q_PROPERTY(QString sortTooltip READ sortTooltip NOTIFY filtersChanged)
    Q_PROPERTY(bool archive READ archive WRITE setArchive NOTIFY filtersChanged)
    Q_PROPERTY(QStringList scopeOptions READ scopeOptions CONSTANT)
    Q_PROPERTY(int scopeIndex READ scopeIndex WRITE setScopeIndex NOTIFY filtersChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int columns READ columns NOTIFY widthChanged)
    Q_PROPERTY(int attentionColumns READ attentionColumns NOTIFY widthChanged)
    Q_PROPERTY(QList<QObject*> flow READ flow CONSTANT)
    Q_PROPERTY(QList<QObject*> attention READ attention NOTIFY contentChanged)
    Q_PROPERTY(QList<QObject*> cancelled READ cancelled NOTIFY contentChanged)
    Q_PROPERTY(bool groupsShown READ groupsShown NOTIFY contentChanged)
    Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QVariantList archivedRooms READ archivedRooms NOTIFY contentChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY contentChanged)

public:
    explicit BoardModel(Workspace* workspace, QObject* parent = nullptr);

    QString query() const;
    void setQuery(const QString& query);
    QString searchPlaceholder() const { return QStringLiteral("搜索任务、负责人、项目或 Run ID"); }
    // {value, label} for "所有项目" and one per record group, by group text.
    QVariantList projectOptions() const { return m_projectOptions; }
    int projectIndex() const;
    // What the picker shows: the chosen option's label, or the kept filter itself while no record
    // belongs to it (the task list still incomplete), never "所有项目" for a filter in force.
    QString projectLabel() const;
    bool oldestFirst() const;
    QString sortTooltip() const;
    bool archive() const;
    void setArchive(bool archive);
    QStringList scopeOptions() const;
    int scopeIndex() const;
    void setScopeIndex(int index);
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    // 5 at 1040 or more, 3 at 680 or more, else 2.
    int columns() const;
    int attentionColumns() const { return std::min(3, columns()); }
    QList<QObject*> flow() const;
    // Blocked, revision, failed, and unknown only when a board item is in it.
    QList<QObject*> attention() const;
    // The cancelled column when a board item is in it.
    QList<QObject*> cancelled() const;
    bool groupsShown() const { return m_itemCount > 0; }
    bool emptyShown() const { return m_itemCount == 0 && m_archivedRooms.isEmpty(); }
    QString emptyTitle() const;
    // {room, title} of the archived rooms listed under the groups.
    QVariantList archivedRooms() const { return m_archivedRooms; }
    int itemCount() const { return m_itemCount; }
    BoardColumn* column(BoardStage stage) const { return m_columns[int(stage)]; }

    // The stage column that holds the last opened card, or -1.
    Q_INVOKABLE int topStage() const;
    // The last opened card's row in its column, or -1.
    Q_INVOKABLE int topRow() const;
    Q_INVOKABLE void chooseProject(int index);
    Q_INVOKABLE void toggleOrder();
    Q_INVOKABLE void openCard(const QString& id);
    Q_INVOKABLE void openRoom(const QString& room);
    // The board came on screen: a project filter that no record has any more is dropped, once the
    // task list is known to be complete.
    Q_INVOKABLE void shown();

    // Seconds since 1970 now; the relative ages of the cards read it, once a minute.
    void setNow(std::function<double()> now);

signals:
    void filtersChanged();
    void projectOptionsChanged();
    void widthChanged();
    void contentChanged();

private:
    // The cached reading of the records, their cards and the project options.
    void readRecords();
    void makeCards();
    void layOut();
    void dropStaleProject();
    QString age(const std::optional<double>& created) const;

    QPointer<Workspace> m_workspace;
    std::function<double()> m_now;
    QTimer m_ticker;
    qreal m_width = 0;
    QList<BoardColumn*> m_columns;
    QList<BoardOrder::Entry> m_entries;
    QHash<QString, BoardColumn::Card> m_cards;
    QSet<QString> m_groups;
    QVariantList m_projectOptions;
    QVariantList m_archivedRooms;
    int m_itemCount = 0;
    bool m_unknownShown = false;
    bool m_cancelledShown = false;
    bool m_onScreen = false;
    // The board's fields of the work selection at the last layout.
    struct Filters {
        QString project;
        QString query;
        bool oldestFirst = false;
        bool archive = false;
        int scope = 0;
        std::optional<QString> boardTop;
        bool operator==(const Filters&) const = default;
    } m_filters;
    Filters currentFilters() const;
};

} // namespace Nembra
