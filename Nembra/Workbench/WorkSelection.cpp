/*
 * Opens a task in the selection, comparing ids before overwriting so that reopening one keeps its
 * map.
 */
#include "Nembra/Workbench/WorkSelection.h"

namespace Nembra {

void WorkSelection::select(const WorkItemRecord& record)
{
    const QString id = record.id();
    if (task != id) {
        graphNode.reset();
        graphZoom.reset();
        graphTab = QStringLiteral("节点概要");
    }
    task = id;
    tab = QStringLiteral("概要");
}

} // namespace Nembra
