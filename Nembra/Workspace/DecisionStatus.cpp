/*
 * Converts a status to the text shown for it and back, reading one table in both directions so
 * that they agree.
 */
#include "Nembra/Workspace/DecisionStatus.h"

#include <array>
#include <utility>

namespace Nembra {

namespace {

// The rows keep the enum's declaration order, because label() uses the enumerator's value as the
// index: Approved is 3 and takes the fourth row. Reordering either side alone gives wrong labels.
constexpr std::array<std::pair<DecisionStatus, QStringView>, 13> labels{{
    {DecisionStatus::Pending, u"待处理"},
    {DecisionStatus::Sending, u"正在提交…"},
    {DecisionStatus::Submitted, u"已提交 · 等待回执"},
    {DecisionStatus::Approved, u"已批准"},
    {DecisionStatus::Rejected, u"已拒绝"},
    {DecisionStatus::Answered, u"已答复"},
    {DecisionStatus::Expired, u"已过期"},
    {DecisionStatus::Cancelled, u"已取消"},
    {DecisionStatus::Archived, u"已归档"},
    {DecisionStatus::Unavailable, u"请求已更新或不可用"},
    {DecisionStatus::Retry, u"上次提交失败，可重试"},
    {DecisionStatus::ReadOnly, u"只读 · 无法提交"},
    {DecisionStatus::OtherRecipient, u"等待指定成员答复"},
}};

} // namespace

QString label(DecisionStatus status)
{
    return labels[std::size_t(status)].second.toString();
}

std::optional<DecisionStatus> decisionStatus(QStringView text)
{
    for (const auto& [status, name] : labels) {
        if (name == text)
            return status;
    }
    return std::nullopt;
}

} // namespace Nembra
