#pragma once

#include "Nembra/Library/FileRowModel.h"
#include "Nembra/Dashboard/Portrait.h"

#include <QRectF>

namespace Nembra {

// The cards of a dependency map near the visible area, keyed by record id and placed absolutely.
struct MapCard {
    QString key;
    // In content coordinates.
    QRectF rect;
    QString title;
    QString symbol;
    // "#rrggbb".
    QString accent;
    QString tone;
    QString name;
    std::optional<Portrait> picture;
    QString tag;
    QString label;
    bool selected = false;
    bool operator==(const MapCard&) const = default;
    static QList<int> changedRoles(const MapCard& old, const MapCard& next);
};

class MapCards : public RowListModel<MapCard> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RectRole,
        TitleRole,
        SymbolRole,
        AccentRole,
        ToneRole,
        NameRole,
        PicturesRole,
        TagRole,
        LabelRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    using Card = MapCard;
    using RowListModel::RowListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Card>& cards() const { return entries(); }
};

// The rows of a map's node list, one per node, the selected one checked.
struct MapNodeRow {
    QString key;
    QString title;
    QString stage;
    bool selected = false;
    bool operator==(const MapNodeRow&) const = default;
    static QList<int> changedRoles(const MapNodeRow& old, const MapNodeRow& next);
};

class MapNodeList : public RowListModel<MapNodeRow> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, StageRole, SelectedRole };
    Q_ENUM(Role)

    using Row = MapNodeRow;
    using RowListModel::RowListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row>& rows() const { return entries(); }
};

} // namespace Nembra
