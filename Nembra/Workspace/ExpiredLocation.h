#pragma once

#include "Nembra/Workspace/ReadingSpot.h"
#include "Nembra/Workspace/WorkSelection.h"
#include "Nembra/Workspace/Draft.h"
#include "Nembra/Workspace/SectionID.h"
#include "NBCore/Models/AccountSession.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace Nembra {

class Workspace;

// Where the user was when the login expired, kept in memory so that signing in again to the same
// account on the same servers brings the user back. Only the workspace reads its fields.
class ExpiredLocation {
public:
    // The workspace's place, unsent drafts and send queues as they are now, before sign-out resets them.
    ExpiredLocation(const Workspace& workspace, const NBCore::AccountSession& account);

    // The same user on the same homeserver and controller.
    bool matches(const NBCore::AccountSession& account) const;

    // Puts back into the workspace what still exists and may be shown; drops the rest silently. Queued
    // messages come back failed: nothing is sent without the user.
    void restore(Workspace& workspace) const;

    // The expired account, whose cached history stays.
    const QUuid& account() const { return m_account; }

private:
    friend class Workspace;

    QUuid m_account;
    QString m_user;
    NBCore::ServerAddress m_matrix;
    NBCore::ServerAddress m_controller;
    SectionID m_section;
    QHash<SectionID, QString> m_selections;
    WorkSelection m_work;
    QHash<QString, Draft> m_drafts;
    QHash<QString, QHash<QString, Draft>> m_otherDrafts;
    QHash<QString, QHash<QString, ReadingSpot>> m_reading;
    QHash<QString, QList<QueuedDraft>> m_queues;
};

} // namespace Nembra
