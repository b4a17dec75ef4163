/*
 * Decides whether the user may follow up an agent's review in a room, and turns the ticked issues
 * into a repair request at the end of that room's draft.
 */
#include "Nembra/ReviewCard/ReviewReport.h"
#include "Nembra/Workspace/Workspace.h"

#include <algorithm>

namespace Nembra {

bool Workspace::canFollowReview(const NBCore::ChatMessage& message, const QString& room) const
{
    // Without a profile, or at a permission level other than 1 or 2, there is no follow-up.
    if (!m_profile || (m_profile->permissionLevel != 1 && m_profile->permissionLevel != 2))
        return false;
    if (!canPost(room) || !agentIDs().contains(message.sender()))
        return false;
    // A draft that carries an edit is refused, so the request never mixes with it.
    const auto draft = m_drafts.constFind(room);
    if (draft != m_drafts.cend() && draft->edit)
        return false;
    return !m_sending.contains(room);
}

void Workspace::appendReview(const ReviewReport& report, const QSet<QString>& selected,
                             const NBCore::ChatMessage& message, const QString& room)
{
    // Taken in the report's order, since a set has none; this order numbers the request.
    QList<ReviewReport::Issue> chosen;
    for (const ReviewReport::Issue& issue : report.issues) {
        if (selected.contains(issue.id))
            chosen.append(issue);
    }
    if (chosen.isEmpty() || !canFollowReview(message, room))
        return;
    // A report edited, redacted or gone since the card was drawn is not dispatched.
    const auto feed = m_feeds.constFind(room);
    if (feed == m_feeds.cend()
        || std::none_of(feed->messages.crbegin(), feed->messages.crend(), [&](const NBCore::ChatMessage& shown) {
               return shown.id() == message.id() && shown.content() == message.content();
           }))
        return;
    const QString request = report.repairRequest(chosen, message.id());
    editDrafts([&](QHash<QString, Draft>& drafts) {
        // The index operator creates an empty draft when the room has none; text already there is
        // kept, with a blank line before the request.
        Draft& draft = drafts[room];
        if (!draft.text.isEmpty())
            draft.text += QStringLiteral("\n\n");
        draft.text += request;
        draft.setTransaction(newTransaction());
    });
}

} // namespace Nembra
