/*
 * Maps the controller's status words to a few stages and gives the text shown for them. The
 * constructor looks a word up in one shared table, rawValue turns the stage into its text, and
 * fromRawValue searches the stages for that text. label works on the status word itself, since
 * some words need a finer text than their stage has.
 */
#include "NBCore/Models/TaskStage.h"

#include <QHash>

namespace NBCore {

namespace {

const QHash<QString, TaskStage::Value>& stageOfStatus()
{
    // Built once on first use and then shared. Keys match exactly, case included, so "Done" is not
    // found although "done" is; both spellings of "cancelled" and of "in_progress" have their own
    // entries.
    static const QHash<QString, TaskStage::Value> table = {
        {QStringLiteral("pending"), TaskStage::Pending},       {QStringLiteral("planned"), TaskStage::Pending},
        {QStringLiteral("planning"), TaskStage::Pending},      {QStringLiteral("waiting"), TaskStage::Pending},
        {QStringLiteral("assigned"), TaskStage::Active},       {QStringLiteral("delegated"), TaskStage::Active},
        {QStringLiteral("acknowledged"), TaskStage::Active},   {QStringLiteral("in_progress"), TaskStage::Active},
        {QStringLiteral("in-progress"), TaskStage::Active},    {QStringLiteral("revision"), TaskStage::Active},
        {QStringLiteral("running"), TaskStage::Active},        {QStringLiteral("active"), TaskStage::Active},
        {QStringLiteral("submitted"), TaskStage::Review},      {QStringLiteral("completed"), TaskStage::Completed},
        {QStringLiteral("success"), TaskStage::Completed},     {QStringLiteral("done"), TaskStage::Completed},
        {QStringLiteral("blocked"), TaskStage::Blocked},       {QStringLiteral("failed"), TaskStage::Blocked},
        {QStringLiteral("error"), TaskStage::Blocked},         {QStringLiteral("cancelled"), TaskStage::Cancelled},
        {QStringLiteral("canceled"), TaskStage::Cancelled},
    };
    return table;
}

} // namespace

TaskStage::TaskStage(QStringView status)
    : m_value(stageOfStatus().value(status.toString(), Unknown))
{
}

std::optional<TaskStage> TaskStage::fromRawValue(QStringView rawValue)
{
    // The lookup relies on each stage having a distinct text. The special texts of label are not
    // stage texts: "阻塞" finds nothing, while "受阻" finds Blocked.
    for (TaskStage stage : allCases()) {
        if (stage.rawValue() == rawValue)
            return stage;
    }
    return std::nullopt;
}

QString TaskStage::label(QStringView status)
{
    // These words would otherwise lose their meaning in the stage: "revision" would read as "进行中",
    // and "failed" would look the same as "blocked".
    if (status == u"revision")
        return QStringLiteral("需修订");
    if (status == u"failed" || status == u"error")
        return QStringLiteral("失败");
    if (status == u"blocked")
        return QStringLiteral("阻塞");
    if (status == u"assigned")
        return QStringLiteral("已派发");
    return TaskStage(status).rawValue();
}

QString TaskStage::rawValue() const
{
    // Without a default case, a compiler can warn when a new stage has no text here; Unknown
    // leaves the switch for the fallback below.
    switch (m_value) {
    case Pending: return QStringLiteral("待开始");
    case Active: return QStringLiteral("进行中");
    case Review: return QStringLiteral("待验收");
    case Completed: return QStringLiteral("已完成");
    case Blocked: return QStringLiteral("受阻");
    case Cancelled: return QStringLiteral("已取消");
    case Unknown: break;
    }
    return QStringLiteral("未知状态");
}

} // namespace NBCore
