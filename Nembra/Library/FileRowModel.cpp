/*
 * Turns work files into the rows a file browser draws, and serves those rows and the output groups
 * to views through two list models. What a file alone decides, its texts and icon, is made first;
 * the browser's state, such as width, search, expansion and selection, is then laid over a copy.
 * RowDrawer keeps the first half by file id, so a changed state repeats just the second. The
 * changedRoles functions compare an old and a new row and name the roles that differ.
 */
#include "Nembra/Library/FileRowModel.h"

#include "Nembra/Content/FeedContent.h"

namespace Nembra {


QString rowOrigin(const WorkFile& file)
{
    if (const auto* output = std::get_if<WorkFile::Task>(&file.source)) {
        QStringList parts{output->record.title()};
        const QString version = FeedContent::text(output->artifact, u"version");
        if (!version.isEmpty())
            parts.append(u'v' + version);
        // Without this an output with no title would start with the separator: an empty title and
        // version 2 give "v2", while "Report" and 2 give "Report · v2".
        parts.removeAll(QString());
        return parts.join(QStringLiteral(" · "));
    }
    const QString name = file.name();
    // A display name that differs from name() marks a saved copy, whose name starts with a UUID;
    // eight characters are the UUID's first group.
    if (file.displayName() != name)
        return name.left(8);
    // Empty parts are skipped, so "/docs//a.txt" gives "docs". A file at the top has no folder and
    // gives an empty string; the check keeps removeLast() off the empty list that an empty path
    // produces.
    QStringList folders = file.path.split(u'/', Qt::SkipEmptyParts);
    if (!folders.isEmpty())
        folders.removeLast();
    return folders.join(u'/');
}

QString rowLabel(const WorkFile& file)
{
    QStringList parts{file.path, rowOrigin(file), file.date, file.directory ? QStringLiteral("文件夹") : file.detail()};
    // An empty origin, date or detail would otherwise leave two separators in a row.
    parts.removeAll(QString());
    return parts.join(QStringLiteral("，"));
}

QVariant FileRowModel::data(const QModelIndex& index, int role) const
{
    // checkIndex also holds the row below rowCount(), so at() gets a position that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FileRowEntry& row = m_rows.rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case NameRole:
        return row.name;
    case PathRole:
        return row.path;
    case DetailRole:
        return row.detail;
    case OriginRole:
        return row.origin;
    case DayRole:
        return row.day;
    case IconRole:
        return row.icon;
    case LabelRole:
        return row.label;
    case PathLineRole:
        return row.pathLine;
    case DepthRole:
        return row.depth;
    case DirectoryRole:
        return row.directory;
    case ColumnsRole:
        return row.columns;
    case DisclosureRole:
        return row.disclosure;
    case ExpandedRole:
        return row.expanded;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> FileRowModel::roleNames() const
{
    // QML delegates reach the roles by these names, so renaming one breaks them without a compile
    // error. The icon goes out as "symbol" here but as "icon" in rowValues().
    return {{KeyRole, "key"},         {NameRole, "name"},           {PathRole, "path"},
            {DetailRole, "detail"},   {OriginRole, "origin"},       {DayRole, "day"},
            {IconRole, "symbol"},     {LabelRole, "label"},         {PathLineRole, "pathLine"},
            {DepthRole, "depth"},     {DirectoryRole, "directory"}, {ColumnsRole, "columns"},
            {DisclosureRole, "disclosure"}, {ExpandedRole, "expanded"}, {SelectedRole, "selected"}};
}

namespace {

// The part of a row that its file alone decides.
FileRowEntry fileEntry(const WorkFile& file)
{
    FileRowEntry entry;
    entry.key = file.id();
    entry.name = file.displayName();
    entry.path = file.path;
    // A folder's detail stays empty, though its label still says "文件夹".
    entry.detail = file.directory ? QString() : file.detail();
    entry.origin = rowOrigin(file);
    // Ten characters hold the day of an ISO date: "2024-05-01T09:30" becomes "2024-05-01".
    entry.day = file.date.left(10);
    entry.icon = file.sensitive() ? QStringLiteral("exclamationmark.shield") : file.icon();
    entry.label = rowLabel(file);
    entry.directory = file.directory;
    return entry;
}

// Whether the path holds more than the name, which searches and outputs show above a narrow row.
bool nested(const WorkFile& file)
{
    return file.path != file.name();
}

// The part that the browser's state decides.
FileRowEntry placed(FileRowEntry entry, const FileRowItem& item, const RowShape& shape, bool nested)
{
    // The entry is a copy of its own, so a row kept by RowDrawer stays free of browser state. In a
    // wide window depth 8 still gets columns and depth 9 does not; the grid drops them too, except
    // for outputs.
    entry.depth = item.depth;
    // Deep rows have no room for columns.
    entry.columns = shape.wide && (shape.outputs || !shape.grid) && item.depth < 9;
    // Has to follow the columns decision: a deep search result gets the path line even in a wide
    // window, because it has lost its columns.
    if (!entry.columns && (shape.searching || shape.outputs) && nested)
        entry.pathLine = entry.path;
    entry.disclosure = shape.tree;
    // Expansion is looked up by path, selection below by file id.
    entry.expanded = entry.directory && shape.expanded.contains(entry.path);
    // With nothing selected the optional is empty and equals no key, not even an empty one.
    entry.selected = shape.selected == entry.key;
    return entry;
}

} // namespace

FileRowEntry rowEntry(const FileRowItem& item, const RowShape& shape)
{
    return placed(fileEntry(item.file), item, shape, nested(item.file));
}

QVariantMap rowValues(const WorkFile& file)
{
    const FileRowEntry entry = fileEntry(file);
    return {{QStringLiteral("name"), entry.name},     {QStringLiteral("detail"), entry.detail},
            {QStringLiteral("origin"), entry.origin}, {QStringLiteral("icon"), entry.icon},
            {QStringLiteral("path"), entry.path},     {QStringLiteral("label"), entry.label}};
}

FileRowEntry RowDrawer::entry(const FileRowItem& item, const RowShape& shape)
{
    const WorkFile& file = item.file;
    auto found = m_drawn.find(file.id());
    // The end check comes first because the rest reads through the iterator. A known id with
    // another size, date or kind is drawn again; insert() overwrites the value under that id, and
    // found then points at the new one.
    if (found == m_drawn.end() || found->size != file.size || found->date != file.date
        || found->directory != file.directory)
        found = m_drawn.insert(file.id(), Drawn{file.size, file.date, file.directory, nested(file), fileEntry(file)});
    return placed(found->entry, item, shape, found->nested);
}

// Expanding a folder, with nothing else different, yields just ExpandedRole. The key is left out
// because it identifies the row. A field added to FileRowEntry needs its own line here, or its
// change goes unreported.
QList<int> FileRowEntry::changedRoles(const FileRowEntry& old, const FileRowEntry& next)
{
    using Role = FileRowModel::Role;
    QList<int> roles;
    const auto compare = [&](bool differs, Role role) {
        if (differs)
            roles.append(role);
    };
    compare(old.name != next.name, Role::NameRole);
    compare(old.path != next.path, Role::PathRole);
    compare(old.detail != next.detail, Role::DetailRole);
    compare(old.origin != next.origin, Role::OriginRole);
    compare(old.day != next.day, Role::DayRole);
    compare(old.icon != next.icon, Role::IconRole);
    compare(old.label != next.label, Role::LabelRole);
    compare(old.pathLine != next.pathLine, Role::PathLineRole);
    compare(old.depth != next.depth, Role::DepthRole);
    compare(old.directory != next.directory, Role::DirectoryRole);
    compare(old.columns != next.columns, Role::ColumnsRole);
    compare(old.disclosure != next.disclosure, Role::DisclosureRole);
    compare(old.expanded != next.expanded, Role::ExpandedRole);
    compare(old.selected != next.selected, Role::SelectedRole);
    return roles;
}

QList<int> BucketEntry::changedRoles(const BucketEntry& old, const BucketEntry& next)
{
    using Role = OutputBucketModel::Role;
    QList<int> roles;
    if (old.title != next.title)
        roles.append(Role::TitleRole);
    if (old.team != next.team)
        roles.append(Role::TeamRole);
    if (old.count != next.count)
        roles.append(Role::CountRole);
    if (old.icon != next.icon)
        roles.append(Role::IconRole);
    return roles;
}

// Walks the rows from the top, so the cost grows with the list; -1 means the key is not there.
int FileRowModel::indexOf(const QString& key) const
{
    for (int i = 0; i < int(m_rows.rows.size()); ++i)
        if (m_rows.rows[i].key == key)
            return i;
    return -1;
}

QVariant OutputBucketModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BucketEntry& row = m_rows.rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case TitleRole:
        return row.title;
    case TeamRole:
        return row.team;
    case CountRole:
        return row.count;
    case IconRole:
        return row.icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> OutputBucketModel::roleNames() const
{
    return {{KeyRole, "key"}, {TitleRole, "title"}, {TeamRole, "team"}, {CountRole, "count"}, {IconRole, "symbol"}};
}

} // namespace Nembra
