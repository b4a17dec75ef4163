#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QHash>
#include <QString>

#include <memory>

namespace NBFixture {

// The assistants' proactive-reminder settings of the demo: one record per scope ("manager" or "team"
// and its name) with the room it is for, read by GET and changed by PUT with the last revision. A PUT
// with a stale revision is refused with 409, an unknown scope with 404.
struct DemoReminderScope {
    QString key;   // "manager" or "team"
    QString name;
    QString room;
};
void installDemoReminders(FixtureServer& server, std::shared_ptr<SignInRoutes> signIn, QString user,
                          const QList<DemoReminderScope>& scopes);

} // namespace NBFixture
