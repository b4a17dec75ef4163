#pragma once

#include "Nembra/Library/FileLocation.h"
#include "Nembra/Workbench/WorkItemRecord.h"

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
    FileLocation outputs;
    // The tab of the open task's panel.
    QString tab = QStringLiteral("概要");
    // The dependency map of the open task: its chosen node, tab and zoom.
    std::optional<QString> graphNode;
    QString graphTab = QStringLiteral("节点概要");
    std::optional<double> graphZoom;

    // Opens the task on its overview; another task also gets a fresh dependency map.
    void select(const WorkItemRecord& record);
};

} // namespace Nembra
