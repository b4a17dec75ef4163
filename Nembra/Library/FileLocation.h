#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace Nembra {

// The place shown in the file library.
struct FileLocation {
    // The team whose files are shown; empty for the personal area.
    QString team;
    // The open folder of each team.
    QHash<QString, QString> directories;
    // Folders opened in the tree layout.
    QSet<QString> expanded;
    QString search;
    // The type filter; empty for all types.
    QString category;
    // The filters of the task-output page: a task group and a task id, empty for all.
    QString project;
    QString task;
    std::optional<QString> selected;
    // A new value makes the library load again.
    QUuid refresh = QUuid::createUuid();

    void switchTeam(const QString& name)
    {
        team = name;
        expanded.clear();
        search.clear();
        category.clear();
        project.clear();
        task.clear();
        selected.reset();
    }
    void enter(const QString& path)
    {
        directories.insert(team, path);
        expanded.clear();
        search.clear();
        category.clear();
        selected.reset();
    }
    QString prefix() const { return directories.value(team); }
};

} // namespace Nembra
