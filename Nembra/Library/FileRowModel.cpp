#include "Nembra/Library/FileRowModel.h"

#include "Nembra/Feed/FeedContent.h"

namespace Nembra {


QString rowOrigin(const WorkFile& file)
{
    if (const auto* output = std::get_if<WorkFile::Task>(&file.source)) {
        QStringList parts{output->record.title()};
        const QString version = FeedContent::text(output->artifact, u"version");
        if (!version.isEmpty())
            parts.append(u'v' + version);
        parts.removeAll(QString());
        return parts.join(QStringLiteral(" · "));
    }
    const QString name = file.name();
    if (file.displayName() != name)
        return name.left(8);
    QStringList folders = file.path.split(u'/', Qt::SkipEmptyParts);
    if (!folders.isEmpty())
        folders.removeLast();
    return folders.join(u'/');
}

QString rowLabel(const WorkFile& file)
{
    QStringList parts{file.path, rowOrigin(file), file.date, file.directory ? QStringLiteral("文件夹") : file.detail()};
    parts.removeAll(QString());
    return parts.join(QStringLiteral("，"));
}

QVariant FileRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FileRowEntry& row = m_rows.rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case Qt::DisplayRole:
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
    return {{KeyRole, "key"},         {NameRole, "name"},           {PathRole, "path"},
            {DetailRole, "detail"},   {OriginRole, "origin"},       {DayRole, "day"},
            {IconRole, "symbol"},     {LabelRole, "label"},         {PathLineRole, "pathLine"},
            {DepthRole, "depth"},     {DirectoryRole, "directory"}, {ColumnsRole, "columns"},
            {DisclosureRole, "disclosure"}, {ExpandedRole, "expanded"}, {SelectedRole, "selected"}};
}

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
    case Qt::DisplayRole:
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
