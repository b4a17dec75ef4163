#pragma once

#include "Nembra/Workspace/FileLocation.h"
#include "Nembra/Workspace/KeyedListModel.h"


namespace Nembra {

// Where a row says its file comes from: a task output's title and version, a saved copy's UUID start,
// else the file's folder.
QString rowOrigin(const WorkFile& file);
// What a screen reader says for a row: path, origin, date and "文件夹" or the detail, joined by "，".
QString rowLabel(const WorkFile& file);

// One drawn file row, with what the browser decides about it.
struct FileRowEntry {
    QString key;
    QString name;
    QString path;
    QString detail;
    QString origin;
    QString day;
    QString icon;
    QString label;
    // The whole path above the row (searching or outputs, narrow, in a folder); empty for none.
    QString pathLine;
    int depth = 0;
    bool directory = false;
    bool columns = false;
    bool disclosure = false;
    bool expanded = false;
    bool selected = false;

    bool operator==(const FileRowEntry&) const = default;
    static QList<int> changedRoles(const FileRowEntry& old, const FileRowEntry& next);
};

// What the browser's state decides about each row.
struct RowShape {
    bool wide = false;
    bool outputs = false;
    // The grid layout, which draws no columns on the files page.
    bool grid = false;
    bool searching = false;
    bool tree = false;
    QSet<QString> expanded;
    std::optional<QString> selected;
};

// One row item as the browser draws it.
FileRowEntry rowEntry(const FileRowItem& item, const RowShape& shape);
// A lone file's row as a view draws it outside a listing: name, detail, origin, icon, path and label.
QVariantMap rowValues(const WorkFile& file);

// Draws the rows of one loaded listing, keeping what each file alone decides (its texts and icon), so
// that a keystroke or a toggle over thousands of rows only places them.
class RowDrawer {
public:
    FileRowEntry entry(const FileRowItem& item, const RowShape& shape);

private:
    struct Drawn {
        // What the texts were made from, besides the id: a changed file is drawn again.
        qint64 size;
        QString date;
        bool directory;
        bool nested;
        FileRowEntry entry;
    };
    QHash<QString, Drawn> m_drawn;
};

// A list model that holds its keyed rows.
template <typename Row>
class RowListModel : public KeyedListModel {
public:
    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.rows.size()); }
    const QList<Row>& entries() const { return m_rows.rows; }
    void update(QList<Row> next)
    {
        updateRows(m_rows, std::move(next));
    }

protected:
    KeyedRows<Row> m_rows;
};

// The rows of a file browser, keyed by file id.
class FileRowModel : public RowListModel<FileRowEntry> {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        DetailRole,
        OriginRole,
        DayRole,
        IconRole,
        LabelRole,
        PathLineRole,
        DepthRole,
        DirectoryRole,
        ColumnsRole,
        DisclosureRole,
        ExpandedRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int indexOf(const QString& key) const;
};

// One drawn output group.
struct BucketEntry {
    QString key;
    QString title;
    QString team;
    // "3 个文件".
    QString count;
    QString icon;
    bool operator==(const BucketEntry&) const = default;
    static QList<int> changedRoles(const BucketEntry& old, const BucketEntry& next);
};

// The output groups of a browser's outputs page, keyed by group id.
class OutputBucketModel : public RowListModel<BucketEntry> {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, TeamRole, CountRole, IconRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace Nembra
