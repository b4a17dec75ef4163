#pragma once

#include "Nembra/Workspace/FileLocation.h"
#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace Nembra {

// The pages of the work section, in the order of their tabs.
enum class WorkPage { Tasks, Outputs, Files };
inline constexpr std::array<WorkPage, 3> allWorkPages{WorkPage::Tasks, WorkPage::Outputs, WorkPage::Files};
// The tab title of a page.
QString title(WorkPage page);
// The page of exactly this title.
std::optional<WorkPage> workPage(const QString& title);

// Which archived task rooms the board's archive view includes.
enum class ArchiveScope { All, Admin, Member };
inline constexpr std::array<ArchiveScope, 3> allArchiveScopes{ArchiveScope::All, ArchiveScope::Admin, ArchiveScope::Member};
// The scope's label.
QString rawValue(ArchiveScope scope);
std::optional<ArchiveScope> archiveScope(const QString& rawValue);
// Whether the archived-room row is in the scope for the signed-in user ("" when signed out).
bool matches(ArchiveScope scope, const NBCore::JSONObject& room, const QString& user);

// The state of the work section. Copied whole into back-stack entries and expired-session locations.
struct WorkSelection {
    WorkPage page = WorkPage::Tasks;
    // The open task; none shows the board.
    std::optional<QString> task;
    // The record whose column the board brings into view, the card last opened.
    std::optional<QString> boardTop;
    // The project filter, a record group; empty for none.
    QString project;
    QString query;
    bool oldestFirst = false;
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
    // Shows one project's records (or all for ""), forgetting the card to bring back into view.
    void filterProject(const QString& group);
    // The records the board shows, in board order: outside the archive view the top-level tasks (for a
    // search, the top tasks of the matches), in the archive view every match by itself.
    QList<WorkItemRecord> boardItems(const QList<WorkItemRecord>& records) const;
};

} // namespace Nembra
