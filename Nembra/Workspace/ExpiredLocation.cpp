/*
 * Takes a snapshot of the workspace into members of its own and tells whether a later session fits
 * it.
 */
#include "Nembra/Workspace/ExpiredLocation.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

ExpiredLocation::ExpiredLocation(const Workspace& workspace, const NBCore::AccountSession& account)
    : m_account(account.id()),
      m_user(account.userID()),
      m_matrix(account.matrix()),
      m_controller(account.controller()),
      m_section(workspace.section()),
      m_selections(workspace.selections()),
      m_work(workspace.work()),
      m_drafts(workspace.drafts()),
      m_otherDrafts(workspace.otherDrafts()),
      m_reading(workspace.reading()),
      m_queues(workspace.queues())
{
}

bool ExpiredLocation::matches(const NBCore::AccountSession& account) const
{
    // The account id takes no part, so a session with another id still matches when its user and
    // both servers are the same.
    return m_user == account.userID() && m_matrix == account.matrix() && m_controller == account.controller();
}

} // namespace Nembra
