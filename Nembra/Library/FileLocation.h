#pragma once

#include <QHash>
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
    std::optional<QString> selected;
    // A new value makes the library load again.
    QUuid refresh = QUuid::createUuid();

    void switchTeam(const QString& name)
    {
        team = name;
        selected.reset();
    }
    void enter(const QString& path)
    {
        directories.insert(team, path);
        selected.reset();
    }
    QString prefix() const { return directories.value(team); }
};

} // namespace Nembra
