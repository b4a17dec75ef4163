/*
 * Turns a flat list of WorkFile into what the library draws: rows gives the folders and files
 * below the open folder, results a flat list of task outputs, and buckets those outputs grouped
 * with a count and a newest date. The location's team, open folder, search and filters decide what
 * gets in; switchTeam, enter and toggle change them. results and buckets share the filter in
 * passing, and rows and results share the order in sort. Names are compared through a NameOrder
 * that caches collation keys, and the overloads without one build a fresh cache for that call.
 */
#include "Nembra/Library/FileLocation.h"

#include <QLocale>

#include <algorithm>

namespace Nembra {

namespace {

QLocale collationLocale()
{
    // The C locale collates by code point and knows no numeric order; the interface is Chinese.
    const QLocale user;
    return user.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China) : user;
}

bool inScope(const WorkFile& file, const QString& team)
{
    if (std::holds_alternative<WorkFile::Personal>(file.source))
        return team.isEmpty();
    if (const auto* shared = std::get_if<WorkFile::Team>(&file.source))
        return shared->team == team;
    return false;
}

} // namespace

NameOrder::NameOrder() : m_collator(collationLocale())
{
    // Numeric mode puts "file2" before "file10". Both settings must be made before the first key
    // is built, because cached keys are not made again.
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// Makes the sort key on first use and returns a reference into the cache. sort holds pointers to
// these keys while it asks for more, so adding a name must not move the existing entries.
const QCollatorSortKey& NameOrder::key(const QString& name)
{
    auto found = m_keys.find(name);
    if (found == m_keys.end())
        found = m_keys.emplace(name, m_collator.sortKey(name)).first;
    return found->second;
}

int NameOrder::compare(const QString& a, const QString& b)
{
    return key(a).compare(key(b));
}

// Leaves directories alone, so coming back to a team shows the folder last entered there.
void FileLocation::switchTeam(const QString& name)
{
    team = name;
    expanded.clear();
    search.clear();
    category.clear();
    project.clear();
    task.clear();
    selected.reset();
}

void FileLocation::enter(const QString& path)
{
    // Stored under the current team, so the other teams keep their own open folders. Unlike
    // switchTeam, this keeps the project and task filters.
    directories.insert(team, path);
    expanded.clear();
    search.clear();
    category.clear();
    selected.reset();
}

void FileLocation::toggle(const QString& folder)
{
    if (!expanded.contains(folder)) {
        expanded.insert(folder);
        return;
    }
    // Closing a folder also forgets the open folders below it. Folder paths from rows end in a
    // slash, so closing "a/" removes "a/" and "a/b/" but leaves "ab/" open.
    expanded.removeIf([&](const QString& path) { return path.startsWith(folder); });
}

bool FileLocation::matches(const WorkFile& file, const QString& folded) const
{
    if (!category.isEmpty() && category != file.category())
        return false;
    // The case-insensitive search folds as toCaseFolded() does, without a folded copy of every path.
    return folded.isEmpty() || file.path.contains(folded, Qt::CaseInsensitive);
}

void FileLocation::sort(QList<WorkFile>& files, NameOrder& order) const
{
    // Keys are looked up once per file, not once per comparison.
    struct Sortable {
        // Points into the list given to sort, which must stay unchanged until the sorted copy is
        // complete.
        const WorkFile* file;
        // Equal names share one key.
        const QCollatorSortKey* key;
        // Made when two names tie, which outputs of many tasks do all the time.
        mutable std::optional<QString> id;
        const QString& identity() const
        {
            if (!id)
                id = file->id();
            return *id;
        }
    };
    std::vector<Sortable> items;
    items.reserve(std::size_t(files.size()));
    for (const WorkFile& file : std::as_const(files))
        items.push_back({&file, &order.key(file.name()), std::nullopt});
    // Folders come first, then newer dates unless byName is set, then names, then ids. Dates are
    // compared as text.
    std::sort(items.begin(), items.end(), [&](const Sortable& a, const Sortable& b) {
        if (a.file->directory != b.file->directory)
            return a.file->directory;
        if (!byName && a.file->date != b.file->date)
            return a.file->date > b.file->date;
        if (a.key != b.key) {
            if (const int compared = a.key->compare(*b.key))
                return compared < 0;
        }
        // Names the collator cannot tell apart still need a fixed order.
        return a.identity() < b.identity();
    });
    QList<WorkFile> sorted;
    sorted.reserve(files.size());
    for (const Sortable& item : items)
        sorted.append(*item.file);
    files = std::move(sorted);
}

// Works in two passes. The first files each entry under its parent folder, making rows for folders
// that exist only as part of a path; the second sorts each folder's children and flattens them
// with their depth. With "docs/" open, "docs/a/b.md" gives the folder "docs/a/" at depth 0, and
// b.md at depth 1 only if the layout is the tree and "docs/a/" is expanded.
QList<FileRowItem> FileLocation::rows(const QList<WorkFile>& files, NameOrder& order) const
{
    const QString open = prefix();
    const QString folded = search.toCaseFolded();
    const bool tree = layout == u"树形";
    QHash<QString, QList<WorkFile>> children;
    QSet<QString> seen;
    for (const WorkFile& file : files) {
        // An entry whose path is the open folder itself is no row of its own, and inScope drops
        // task outputs whatever the team.
        if (!file.path.startsWith(open) || file.path.size() == open.size() || !inScope(file, team))
            continue;
        // A search lists matching files from any depth below the open folder as one flat level,
        // without folders. The first file with a given path wins.
        if (searching()) {
            if (file.directory || !matches(file, folded) || seen.contains(file.path))
                continue;
            seen.insert(file.path);
            children[open].append(file);
            continue;
        }
        // The pieces below the open folder, empty ones skipped, read only as deep as the walk goes.
        const QStringView rest = QStringView(file.path).mid(open.size());
        const auto pieceAt = [&](qsizetype from) {
            while (from < rest.size() && rest[from] == u'/')
                ++from;
            return from;
        };
        QString parent = open;
        for (qsizetype start = pieceAt(0); start < rest.size();) {
            qsizetype end = rest.indexOf(u'/', start);
            if (end < 0)
                end = rest.size();
            const qsizetype next = pieceAt(end);
            // A piece is a folder when another piece follows it or when the entry is itself a
            // directory, which covers empty folders that are listed as entries.
            const bool folder = next < rest.size() || file.directory;
            QString path = parent;
            path += rest.mid(start, end - start);
            if (folder)
                path += u'/';
            if (!seen.contains(path)) {
                seen.insert(path);
                // A folder row takes its source from the first entry that led to it and carries no
                // date, so folders tie on date and are ordered by name.
                children[parent].append(folder ? WorkFile{.source = file.source, .path = path, .directory = true} : file);
            }
            // Deeper pieces matter only below an expanded folder of the tree; elsewhere the walk
            // ends after the first piece.
            if (!folder || !tree || !expanded.contains(path))
                break;
            parent = path;
            start = next;
        }
    }
    QList<FileRowItem> result;
    // The lambda receives itself as an argument in order to recurse. It need not ask for the
    // layout, since folders that the first pass did not walk into have no children recorded.
    const auto append = [&](const auto& self, const QString& parent, int depth) -> void {
        auto found = children.find(parent);
        if (found == children.end())
            return;
        QList<WorkFile> entries = std::move(*found);
        sort(entries, order);
        for (const WorkFile& entry : entries) {
            result.append(FileRowItem{entry, depth});
            if (entry.directory && expanded.contains(entry.path))
                self(self, entry.path, depth + 1);
        }
    };
    append(append, open, 0);
    return result;
}

QList<FileRowItem> FileLocation::rows(const QList<WorkFile>& files) const
{
    NameOrder order;
    return rows(files, order);
}

// Keeps task outputs that pass each filter that is set; an empty filter lets everything through.
// The pointers refer to elements of the list passed in, so they hold only while that list is alive
// and unchanged.
QList<const WorkFile*> FileLocation::passing(const QList<WorkFile>& files) const
{
    const QString folded = search.toCaseFolded();
    QList<const WorkFile*> kept;
    for (const WorkFile& file : files) {
        const WorkFile::Task* output = std::get_if<WorkFile::Task>(&file.source);
        if (!output)
            continue;
        const WorkItemRecord& record = output->record;
        if ((!team.isEmpty() && team != record.team()) || (!project.isEmpty() && project != record.group())
            || (!task.isEmpty() && task != record.id()) || !matches(file, folded))
            continue;
        kept.append(&file);
    }
    return kept;
}

QList<WorkFile> FileLocation::results(const QList<WorkFile>& files, NameOrder& order) const
{
    QList<WorkFile> kept;
    for (const WorkFile* file : passing(files))
        kept.append(*file);
    sort(kept, order);
    return kept;
}

QList<WorkFile> FileLocation::results(const QList<WorkFile>& files) const
{
    NameOrder order;
    return results(files, order);
}

QList<OutputBucket> FileLocation::buckets(const QList<WorkFile>& files, NameOrder& order) const
{
    QList<OutputBucket> groups;
    QHash<QString, qsizetype> index;
    // The groups are sorted on their own; the order of their files does not matter.
    for (const WorkFile* file : passing(files)) {
        const WorkItemRecord& record = std::get<WorkFile::Task>(file->source).record;
        // Without a project the buckets are task groups, and inside one they are its tasks. Two
        // tasks of one group with three files each give one bucket of six, then, once that project
        // is chosen, two buckets of three.
        const QString key = project.isEmpty() ? record.group() : record.id();
        auto found = index.find(key);
        if (found == index.end()) {
            // The index keeps a position, not a pointer, because groups may move its elements as
            // it grows. Title and team come from the first file of the bucket.
            found = index.insert(key, groups.size());
            groups.append(OutputBucket{key, project.isEmpty() ? record.projectName() : record.title(), record.team(), 0, {}});
        }
        OutputBucket& bucket = groups[*found];
        ++bucket.count;
        bucket.date = std::max(bucket.date, file->date);
    }
    std::sort(groups.begin(), groups.end(), [&](const OutputBucket& a, const OutputBucket& b) {
        if (!byName && a.date != b.date)
            return a.date > b.date;
        if (a.title != b.title) {
            if (const int compared = order.compare(a.title, b.title))
                return compared < 0;
        }
        // Ids are the distinct grouping keys, so this last comparison fixes the order of buckets
        // with equal titles.
        return a.id < b.id;
    });
    return groups;
}

QList<OutputBucket> FileLocation::buckets(const QList<WorkFile>& files) const
{
    NameOrder order;
    return buckets(files, order);
}

} // namespace Nembra
