/*
 * Turns a flat list of files into what a file library shows: rows for personal and team files,
 * sorted or grouped lists for task outputs. The queries change nothing in FileLocation and leave
 * their reusable work in the NameOrder they are given. That order remembers one listing, so it
 * pays to pass the same one again for the same list; the overloads without it start from nothing
 * on each call.
 */
#include "Nembra/Workspace/FileLocation.h"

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

// The team whose files a file is among, empty for personal files; none for task outputs and media.
std::optional<QString> scopeOf(const WorkFile& file)
{
    // Personal files give an empty string, which equals an empty team in FileLocation. The none
    // returned for other sources equals no team, not even the empty one, which keeps task outputs
    // out of rows().
    if (std::holds_alternative<WorkFile::Personal>(file.source))
        return QString();
    if (const auto* shared = std::get_if<WorkFile::Team>(&file.source))
        return shared->team;
    return std::nullopt;
}

} // namespace

NameOrder::NameOrder() : m_collator(collationLocale())
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

const QCollatorSortKey& NameOrder::key(const QString& name)
{
    // An unordered_map keeps its elements in place when it grows, so the pointers that positions()
    // collects stay valid while later names are added.
    auto found = m_keys.find(name);
    if (found == m_keys.end())
        found = m_keys.emplace(name, m_collator.sortKey(name)).first;
    return found->second;
}

int NameOrder::compare(const QString& a, const QString& b)
{
    return key(a).compare(key(b));
}

std::vector<qsizetype> NameOrder::positions(const QList<WorkFile>& files, bool byName)
{
    // Keys are looked up once per file, not once per comparison.
    struct Sortable {
        const WorkFile* file;
        // Equal names share one key.
        const QCollatorSortKey* key;
        qsizetype position;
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
    for (qsizetype i = 0; i < files.size(); ++i)
        items.push_back({&files[i], &key(files[i].displayName()), i, std::nullopt});
    std::sort(items.begin(), items.end(), [&](const Sortable& a, const Sortable& b) {
        if (a.file->directory != b.file->directory)
            return a.file->directory;
        if (!byName && a.file->date != b.file->date)
            return a.file->date > b.file->date;
        // The same pointer means the same name, so the collator comparison can be skipped.
        if (a.key != b.key) {
            if (const int compared = a.key->compare(*b.key))
                return compared < 0;
        }
        // Names the collator cannot tell apart still need a fixed order.
        if (const int compared = a.identity().compare(b.identity()))
            return compared < 0;
        // The listed position settles the last tie, which makes the result repeatable although
        // std::sort is not stable.
        return a.position < b.position;
    });
    std::vector<qsizetype> sorted;
    sorted.reserve(items.size());
    for (const Sortable& item : items)
        sorted.push_back(item.position);
    return sorted;
}

void NameOrder::sort(QList<WorkFile>& files, bool byName)
{
    QList<WorkFile> sorted;
    sorted.reserve(files.size());
    for (const qsizetype position : positions(files, byName))
        sorted.append(files[position]);
    files = std::move(sorted);
}

const NameOrder::Listing& NameOrder::listing(const QList<WorkFile>& files)
{
    // A list with equal content but other data does not count as the same and is worked out again.
    if (m_listing && m_listed.isSharedWith(files))
        return *m_listing;
    Listing made{{}, std::vector<bool>(std::size_t(files.size()), false), {}, std::nullopt};
    made.folded.reserve(files.size());
    QSet<std::pair<QString, QString>> seen;
    for (qsizetype i = 0; i < files.size(); ++i) {
        made.folded.append(files[i].path.toCaseFolded());
        // Only files with a scope can be repeats. Of two entries with path "a.txt" in one team,
        // the first stays false and the second becomes true; the same path in another team is a
        // separate place.
        if (const std::optional<QString> scope = scopeOf(files[i])) {
            const std::pair<QString, QString> place{*scope, files[i].path};
            made.repeated[std::size_t(i)] = seen.contains(place);
            seen.insert(place);
        }
    }
    m_listed = files;
    m_listing = std::move(made);
    return *m_listing;
}

const NameOrder::Listing& NameOrder::sorted(const QList<WorkFile>& files, bool byName)
{
    listing(files);
    // After a new listing sortedByName is none, which differs from both true and false, so the
    // first call sorts. Later calls sort only when the order is switched; the folded paths and
    // repeats stay.
    if (m_listing->sortedByName != byName) {
        m_listing->sorted = positions(files, byName);
        m_listing->sortedByName = byName;
    }
    return *m_listing;
}

void FileLocation::switchTeam(const QString& name)
{
    // The directories stay, so coming back to a team shows the folder that was open there. Layout
    // and sort order carry over too.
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
    // Folder paths end in "/", so closing "a/" removes "a/" and "a/b/" but leaves "ab/" open.
    expanded.removeIf([&](const QString& path) { return path.startsWith(folder); });
}

bool FileLocation::matches(const WorkFile& file, QStringView path, const QString& folded) const
{
    // Both texts must already be case-folded. The search looks at the whole path, so a match in a
    // folder's name also keeps the files inside it.
    return (category.isEmpty() || category == file.category()) && (folded.isEmpty() || path.contains(folded));
}

QList<FileRowItem> FileLocation::rows(const QList<WorkFile>& files, NameOrder& order) const
{
    const QString open = prefix();
    const auto below = [&](const WorkFile& file) {
        // The size check leaves out the entry of the open folder itself, which would otherwise
        // have no piece to show.
        return file.path.startsWith(open) && file.path.size() != open.size() && scopeOf(file) == team;
    };
    QList<FileRowItem> result;
    if (searching()) {
        // The listing's order is worked out once; a keystroke filters it.
        const QString folded = search.toCaseFolded();
        const NameOrder::Listing& listed = order.sorted(files, byName);
        for (const qsizetype position : listed.sorted) {
            const WorkFile& file = files[position];
            if (!file.directory && !listed.repeated[std::size_t(position)] && below(file)
                && matches(file, listed.folded[position], folded))
                result.append(FileRowItem{file, 0});
        }
        return result;
    }
    const bool tree = layout == u"树形";
    QHash<QString, QList<WorkFile>> children;
    QSet<QString> seen;
    // Each file adds the folders on its way down, up to the first closed one. With "a/b/c.txt" and
    // nothing open, it adds "a/" and stops. In the tree layout with "a/" open, it adds "a/" to the
    // top level and "a/b/" below "a/", then stops there.
    for (const WorkFile& file : files) {
        if (!below(file))
            continue;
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
            // A piece is a folder when another piece follows it or the entry itself is a
            // directory. For "a//b.txt", next skips both slashes, so "a" is a folder and the path
            // below it becomes "a/b.txt".
            const bool folder = next < rest.size() || file.directory;
            QString path = parent;
            path += rest.mid(start, end - start);
            if (folder)
                path += u'/';
            // Many files share a folder, but it gets one row. The walk still goes on past a folder
            // already seen, since this file may add something new further down.
            if (!seen.contains(path)) {
                seen.insert(path);
                // A folder row carries just source, path and the directory flag, even when the
                // listing has its own entry for that folder.
                children[parent].append(folder ? WorkFile{.source = file.source, .path = path, .directory = true} : file);
            }
            if (!folder || !tree || !expanded.contains(path))
                break;
            parent = path;
            start = next;
        }
    }
    // The lambda receives itself as an argument because it cannot name itself while its type is
    // being deduced.
    const auto append = [&](const auto& self, const QString& parent, int depth) -> void {
        auto found = children.find(parent);
        if (found == children.end())
            return;
        // The list can be moved out because a path enters the tree once, so no parent is visited
        // twice.
        QList<WorkFile> entries = std::move(*found);
        order.sort(entries, byName);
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

bool FileLocation::passes(const WorkFile& file, QStringView path, const QString& folded) const
{
    // Personal and team files fail here, which also lets buckets() read the Task source without
    // checking again.
    const WorkFile::Task* output = std::get_if<WorkFile::Task>(&file.source);
    if (!output)
        return false;
    const WorkItemRecord& record = output->record;
    return (team.isEmpty() || team == record.team()) && (project.isEmpty() || project == record.group())
        && (task.isEmpty() || task == record.id()) && matches(file, path, folded);
}

QList<WorkFile> FileLocation::results(const QList<WorkFile>& files, NameOrder& order) const
{
    const QString folded = search.toCaseFolded();
    QList<WorkFile> kept;
    const NameOrder::Listing& listed = order.sorted(files, byName);
    // Walking the sorted positions keeps the order, so the kept files need no sort of their own.
    for (const qsizetype position : listed.sorted) {
        if (passes(files[position], listed.folded[position], folded))
            kept.append(files[position]);
    }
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
    const QString folded = search.toCaseFolded();
    // This asks for the folded paths alone and so avoids sorting the files.
    const NameOrder::Listing& listed = order.listing(files);
    // The groups are sorted on their own; the order of their files does not matter.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const WorkFile& file = files[i];
        if (!passes(file, listed.folded[i], folded))
            continue;
        const WorkItemRecord& record = std::get<WorkFile::Task>(file.source).record;
        // Without a chosen project, files gather by project; with one, passes() has already
        // narrowed them to it and they gather by task.
        const QString key = project.isEmpty() ? record.group() : record.id();
        auto found = index.find(key);
        if (found == index.end()) {
            // The index stores a position, not a pointer, because a later append may move the
            // groups in memory.
            found = index.insert(key, groups.size());
            groups.append(OutputBucket{key, project.isEmpty() ? record.projectName() : record.title(), record.team(), 0, {}});
        }
        OutputBucket& bucket = groups[*found];
        ++bucket.count;
        // The date starts empty and is compared as text, so the greatest text in the group
        // remains.
        bucket.date = std::max(bucket.date, file.date);
    }
    std::sort(groups.begin(), groups.end(), [&](const OutputBucket& a, const OutputBucket& b) {
        if (!byName && a.date != b.date)
            return a.date > b.date;
        if (a.title != b.title) {
            if (const int compared = order.compare(a.title, b.title))
                return compared < 0;
        }
        // Two groups can share a title but not an id, so the id fixes their order.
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
