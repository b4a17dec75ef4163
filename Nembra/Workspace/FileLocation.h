#pragma once

#include "Nembra/Dashboard/WorkFile.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <unordered_map>
#include <vector>

namespace Nembra {

// One row of a flattened file listing; its identity is its file's.
struct FileRowItem {
    WorkFile file;
    // 0 directly inside the open folder, one more per tree level below it.
    int depth = 0;

    QString id() const { return file.id(); }
};

// One group of task outputs: a project (team "/" project) or, inside a chosen project, a task.
struct OutputBucket {
    QString id;
    QString title;
    QString team;
    int count = 0;
    // The newest date text among the group's files.
    QString date;
};

// The order of file names as a file manager shows them: numbers by value ("file9" before "file10"),
// case ignored, in the user's language. Keeps one sort key per name, so a listing that is sorted again
// on every keystroke computes each key once, and what a search needs of the last listing it saw.
class NameOrder {
public:
    NameOrder();
    // Negative when `a` comes first, 0 when the two compare equal.
    int compare(const QString& a, const QString& b);
    // The name's sort key; it stays valid as long as this order.
    const QCollatorSortKey& key(const QString& name);

    // Folders first, then (unless by name) newest first, then by name, equal names by id, then as listed.
    void sort(QList<WorkFile>& files, bool byName);

    // What a search over one listing needs of each file, worked out once per listing (recognised by its
    // shared data), so that a keystroke only filters.
    struct Listing {
        // The paths, case-folded.
        QStringList folded;
        // Whether an earlier file of its scope has its path (a search shows the first one only).
        std::vector<bool> repeated;
        // The positions of the files in the order of `sort`, for `sortedByName`.
        std::vector<qsizetype> sorted;
        std::optional<bool> sortedByName;
    };
    const Listing& listing(const QList<WorkFile>& files);
    // The same, sorted by name or newest first.
    const Listing& sorted(const QList<WorkFile>& files, bool byName);

private:
    std::vector<qsizetype> positions(const QList<WorkFile>& files, bool byName);

    QCollator m_collator;
    std::unordered_map<QString, QCollatorSortKey> m_keys;
    // Holding the listing keeps its data alive, so an equal data pointer means the same files.
    QList<WorkFile> m_listed;
    std::optional<Listing> m_listing;
};

// Where a file library stands and how it shows files: the team (scope), the open folder of each team,
// the tree's open folders, search, layout, type filter, order, the output page's filters, the file
// last opened and a reload token.
struct FileLocation {
    // The team whose files are shown; empty for the personal area (on the output page: all teams).
    QString team;
    // The open folder of each team.
    QHash<QString, QString> directories;
    // Folders opened in the tree layout.
    QSet<QString> expanded;
    QString search;
    // "列表", "树形" or "网格".
    QString layout = QStringLiteral("列表");
    // The type filter; empty for all types.
    QString category;
    // By name; false puts the newest first.
    bool byName = true;
    // The filters of the task-output page: a task group and a task id, empty for all.
    QString project;
    QString task;
    std::optional<QString> selected;
    // A new value makes the library load again.
    QUuid refresh = QUuid::createUuid();

    QString prefix() const { return directories.value(team); }
    // A search text or a type filter is set: listings flatten and show matching files only.
    bool searching() const { return !search.isEmpty() || !category.isEmpty(); }

    void switchTeam(const QString& name);
    void enter(const QString& path);
    // Opens a tree folder, or closes it together with every open folder below it.
    void toggle(const QString& folder);

    // The personal or team files below the open folder, as rows of the current layout.
    QList<FileRowItem> rows(const QList<WorkFile>& files, NameOrder& order) const;
    QList<FileRowItem> rows(const QList<WorkFile>& files) const;
    // The task outputs that pass the filters, sorted.
    QList<WorkFile> results(const QList<WorkFile>& files, NameOrder& order) const;
    QList<WorkFile> results(const QList<WorkFile>& files) const;
    // Those outputs grouped by project, or by task once a project is chosen.
    QList<OutputBucket> buckets(const QList<WorkFile>& files, NameOrder& order) const;
    QList<OutputBucket> buckets(const QList<WorkFile>& files) const;

private:
    // Whether a task output passes the filters.
    bool passes(const WorkFile& file, QStringView path, const QString& folded) const;
    // Whether a file passes the type filter and the search; `path` is its case-folded path, `folded` the search.
    bool matches(const WorkFile& file, QStringView path, const QString& folded) const;
};

} // namespace Nembra
