#pragma once

#include "NBCore/Matrix/ChatRoom.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace Nembra::ContextMeter {

// The agents whose context a room's gauge covers, in ascending id order: the room's members that the
// workspace knows as agents, without the user. Nothing when there is no gauge: no such agent, an
// encrypted room, or a room whose members lack the user.
std::optional<QStringList> covered(const NBCore::ChatRoom& room, const QString& user, const QSet<QString>& agents);

// What a gauge's state belongs to: another account, room or set of agents starts it afresh.
QStringList identity(const QString& account, const QString& room, const QStringList& ids);

} // namespace Nembra::ContextMeter
