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
};

} // namespace Nembra
