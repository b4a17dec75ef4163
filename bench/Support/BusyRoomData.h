#pragma once

// The generated busy room of about 5,900 rows, as the benchmarks of the room view put it in a workspace.
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"
#include "tests/Support/GeneratedRoom.h"

namespace NBBench {

inline NBCore::MatrixEvent said(const QString& id, const QString& sender, double time, NBCore::JSONObject content)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = sender,
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = time,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = std::move(content)});
}

// The room's agents, known to the workspace as workers.
inline void addBusyRoomWorkers(Nembra::Workspace& workspace)
{
    QList<NBCore::JSONObject> workers;
    for (const QString& agent : NBTest::GeneratedRoom::agents())
        workers.append(NBCore::JSONObject{{"name", agent}, {"matrixUserID", agent}});
    Nembra::WorkspaceProbe::setWorkers(workspace, workers);
}

// The room with its three people and its agents as members, holding `shown`, and its feed built.
inline void showBusyRoom(Nembra::Workspace& workspace, const QList<NBCore::MatrixEvent>& shown)
{
    NBCore::ChatRoom room(NBTest::GeneratedRoom::roomID);
    for (const char* member : {"@alice:hs", "@bob:hs", "@carol:hs"})
        room.members.insert(QString::fromLatin1(member), QString::fromLatin1(member));
    for (const QString& agent : NBTest::GeneratedRoom::agents())
        room.members.insert(agent, agent);
    Nembra::ingestMac(room, shown);
    workspace.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room.id(), room); });
    workspace.rebuild(room.id());
}

} // namespace NBBench
