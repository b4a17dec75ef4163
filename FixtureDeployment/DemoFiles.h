#pragma once

#include "FixtureDeployment/FixtureServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace NBFixture {

// The file library of a demo: the owner's personal files in folders (two pages), a shared tree for each
// team (by name, with its title), and the outputs of the given tasks (their "task_id"s). What the user
// uploads or saves is listed and served from then on.
void installDemoFiles(FixtureServer& server, const QByteArray& owner, const QHash<QString, QString>& teams,
                      const QList<QByteArray>& tasks);

} // namespace NBFixture
