#pragma once

#include "Nembra/Library/FileLocation.h"

#include <QString>

#include <optional>

namespace Nembra {

enum class WorkPage { Tasks, Outputs, Files };
enum class ArchiveScope { All };

// The state of the work section. Copied whole into back-stack entries and expired-session locations.
struct WorkSelection {
    WorkPage page = WorkPage::Tasks;
    // The open task; none shows the board.
    std::optional<QString> task;
    std::optional<QString> boardTop;
    // The project filter; empty for none.
    QString project;
    QString query;
    bool archive = false;
    ArchiveScope archiveScope = ArchiveScope::All;
    FileLocation files;
};

} // namespace Nembra
