#pragma once

#include <QString>

namespace Nembra {

class Workspace;

// A link activated outside the conversation (a task's description, a previewed file): no web panel
// stands beside it, so web and mail links go to the system; a collaboration link opens its room.
void followLink(Workspace& workspace, const QString& link);

} // namespace Nembra
