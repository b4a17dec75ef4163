#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QString>

#include <array>
#include <optional>

namespace Nembra {

// The column of the task board a record is shown in.
enum class BoardStage { Pending, Assigned, Active, Review, Completed, Blocked, Revision, Failed, Cancelled, Unknown };
inline constexpr std::array<BoardStage, 10> allBoardStages{
    BoardStage::Pending, BoardStage::Assigned, BoardStage::Active,    BoardStage::Review,    BoardStage::Completed,
    BoardStage::Blocked, BoardStage::Revision, BoardStage::Failed,    BoardStage::Cancelled, BoardStage::Unknown};

// A dispatched task is "已派发" whatever its stage word says; otherwise the stage word decides.
BoardStage boardStage(const WorkItemRecord& record);
// The stage of exactly this column title.
std::optional<BoardStage> boardStage(const QString& title);
// The column title.
QString rawValue(BoardStage stage);
// The stage's colour as 0xRRGGBB, the same in light and dark appearance.
unsigned color(BoardStage stage);
// The same colour as "#rrggbb", for a view.
QString colorText(BoardStage stage);

} // namespace Nembra
