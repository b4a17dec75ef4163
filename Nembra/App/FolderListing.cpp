/*
 * Reads one folder into a flat list model whose rows hold text already formatted for display.
 * Changing the folder or the filters announces the property and then calls refresh(), which
 * rebuilds all rows inside a model reset and ends with `listed`, the signal for `count` and
 * `failure`. Nothing here watches the disk, so later changes show only after another refresh().
 */
#include "Nembra/App/FolderListing.h"

#include "NBCore/Text/DisplayFormat.h"
#include "Nembra/App/FilePanel.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Nembra {

int FolderListing::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : count();
}

QVariant FolderListing::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Entry& entry = m_entries[size_t(index.row())];
    switch (role) {
    case NameRole:
        return entry.name;
    case FileRole:
        return QUrl::fromLocalFile(entry.path);
    case IsFolderRole:
        return entry.folder;
    case SizeRole:
        return entry.size;
    case ModifiedRole:
        return entry.modified;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderListing::roleNames() const
{
    return {{NameRole, "name"}, {FileRole, "file"}, {IsFolderRole, "isFolder"}, {SizeRole, "size"}, {ModifiedRole, "modified"}};
}

void FolderListing::setFolder(const QUrl& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    // Sent before the rows are read: a handler of this signal still sees the previous folder's
    // entries and failure.
    emit folderChanged();
    refresh();
}

void FolderListing::setNameFilters(const QStringList& filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    emit nameFiltersChanged();
    refresh();
}

QUrl FolderListing::parentFolder() const
{
    QDir dir(m_folder.toLocalFile());
    // A non-local address converts to an empty path, which QDir takes as the current directory, so
    // it has to be ruled out explicitly.
    if (!m_folder.isLocalFile() || dir.isRoot() || !dir.cdUp())
        return {};
    return QUrl::fromLocalFile(dir.absolutePath());
}

QString FolderListing::shownFolder() const
{
    const QString path = QDir::cleanPath(m_folder.toLocalFile());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps a sibling from matching: with home "/home/ann", "/home/ann/docs"
    // becomes "~/docs" but "/home/anna" stays whole.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return QDir::toNativeSeparators(path);
}

void FolderListing::refresh()
{
    // The reset spans the failure branches too, so an unreadable folder leaves an empty list
    // beside its message.
    beginResetModel();
    m_entries.clear();
    m_failure.clear();
    const QDir dir(m_folder.toLocalFile());
    if (!m_folder.isLocalFile() || !dir.exists()) {
        m_failure = QStringLiteral("此文件夹不存在。");
    } else if (!dir.isReadable()) {
        m_failure = QStringLiteral("无法读取此文件夹：没有访问权限。");
    } else {
        QStringList filters;
        // The patterns of all filters are joined, so a file matching any one of them is listed.
        for (const QString& written : m_nameFilters)
            filters += FilePanel::nameFilter(written).patterns;
        const auto add = [&](const QFileInfoList& infos, bool folders) {
            for (const QFileInfo& info : infos)
                m_entries.push_back(Entry{
                    .name = info.fileName(),
                    .path = info.absoluteFilePath(),
                    .folder = folders,
                    .size = folders ? QString() : NBCore::DisplayFormat::dataSize(info.size()),
                    .modified = NBCore::DisplayFormat::writtenDate(info.lastModified().toLocalTime().date()) + QLatin1Char(' ')
                        + NBCore::DisplayFormat::time(info.lastModified().toLocalTime().time()),
                });
        };
        // Folders are read without the patterns, since "*.png" would otherwise hide nearly all of
        // them and block the way down.
        add(dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot), true);
        add(dir.entryInfoList(filters, QDir::Files), false);
        QCollator collator(NBCore::DisplayFormat::locale());
        // Digits compare as numbers: "scan2" comes before "scan10".
        collator.setNumericMode(true);
        std::stable_sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
            if (a.folder != b.folder)
                return a.folder;
            return collator.compare(a.name, b.name) < 0;
        });
    }
    endResetModel();
    emit listed();
}

} // namespace Nembra
