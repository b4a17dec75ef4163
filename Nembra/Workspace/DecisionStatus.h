#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace Nembra {

// What a card and the inbox show of an approval or question. The labels are the texts the user sees;
// they convert both ways. The core's own state of a request follows other rules and has fewer states.
enum class DecisionStatus {
    Pending,
    Sending,
    Submitted,
    Approved,
    Rejected,
    Answered,
    Expired,
    Cancelled,
    Archived,
    Unavailable,
    Retry,
    ReadOnly,
    OtherRecipient,
};

QString label(DecisionStatus status);
std::optional<DecisionStatus> decisionStatus(QStringView label);
// The user can still answer: pending, or after a failed send.
inline bool actionable(DecisionStatus status)
{
    return status == DecisionStatus::Pending || status == DecisionStatus::Retry;
}

} // namespace Nembra
