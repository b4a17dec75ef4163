/*
 * Carries out the route chosen for a link: opens a room, reports an error, hands the URL to the
 * desktop services or does nothing.
 */
#include "Nembra/Links/LinkFollower.h"

#include "Nembra/Links/DesktopServices.h"
#include "Nembra/Links/LinkRouter.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

void followLink(Workspace& workspace, const QString& link)
{
    // With external true, routeLink does not return Panel, so that case below only completes the
    // switch.
    const LinkRoute route = routeLink(link, true, *workspace.taskIndex());
    switch (route.kind) {
    case LinkRoute::Kind::Room:
        return workspace.openRoom(route.room);
    case LinkRoute::Kind::MissingTask:
        return workspace.setError(QStringLiteral("暂时找不到该任务的协作房间，请刷新后重试。"));
    case LinkRoute::Kind::System:
        if (DesktopServices* desktop = DesktopServices::current())
            desktop->openExternally(route.url);
        return;
    case LinkRoute::Kind::Discard:
    case LinkRoute::Kind::Panel:
        return;
    }
}

} // namespace Nembra
