/*
 * Maps a record to its board column, and a column to its title and colour. The status is looked at
 * before the stage word; two stage words are translated by hand and the rest are matched against
 * the column titles. One title table serves both directions, so changing a title also changes
 * which stage words are recognised.
 */
#include "Nembra/Workbench/BoardStage.h"

namespace Nembra {

BoardStage boardStage(const WorkItemRecord& record)
{
    const QString status = record.status();
    if (status == u"assigned" || status == u"delegated" || status == u"acknowledged")
        return BoardStage::Assigned;
    const QString stage = record.stage();
    // This stage word and the next differ from their column titles (待办 and 阻塞), so the title
    // lookup would send both to Unknown.
    if (stage == u"待开始")
        return BoardStage::Pending;
    if (stage == u"受阻")
        return BoardStage::Blocked;
    return boardStage(stage).value_or(BoardStage::Unknown);
}

std::optional<BoardStage> boardStage(const QString& title)
{
    for (BoardStage stage : allBoardStages) {
        if (rawValue(stage) == title)
            return stage;
    }
    return std::nullopt;
}

QString rawValue(BoardStage stage)
{
    switch (stage) {
    case BoardStage::Pending: return QStringLiteral("待办");
    case BoardStage::Assigned: return QStringLiteral("已派发");
    case BoardStage::Active: return QStringLiteral("进行中");
    case BoardStage::Review: return QStringLiteral("待验收");
    case BoardStage::Completed: return QStringLiteral("已完成");
    case BoardStage::Blocked: return QStringLiteral("阻塞");
    case BoardStage::Revision: return QStringLiteral("需修订");
    case BoardStage::Failed: return QStringLiteral("失败");
    case BoardStage::Cancelled: return QStringLiteral("已取消");
    case BoardStage::Unknown: return QStringLiteral("未知");
    }
    return QString();
}

unsigned color(BoardStage stage)
{
    switch (stage) {
    case BoardStage::Assigned:
    case BoardStage::Review: return 0x527DA5;
    case BoardStage::Active: return 0xCB9300;
    case BoardStage::Completed: return 0x00966A;
    case BoardStage::Blocked: return 0x8B5535;
    case BoardStage::Revision: return 0x94689B;
    case BoardStage::Failed: return 0xCA3D48;
    case BoardStage::Pending:
    case BoardStage::Cancelled:
    case BoardStage::Unknown: return 0x767D84;
    }
    return 0x767D84;
}

QString colorText(BoardStage stage)
{
    // Padded to six digits: 0x00966A becomes #00966a, where plain hex would give #966a.
    return QStringLiteral("#%1").arg(color(stage), 6, 16, QLatin1Char('0'));
}

} // namespace Nembra
