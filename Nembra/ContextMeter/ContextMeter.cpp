#include "Nembra/ContextMeter/ContextMeter.h"

#include <algorithm>

namespace Nembra::ContextMeter {

std::optional<QStringList> covered(const NBCore::ChatRoom& room, const QString& user, const QSet<QString>& agents)
{
    if (room.encrypted || !room.members.contains(user))
        return std::nullopt;
    QStringList ids;
    // Whichever side is smaller is walked: a large room has far more members than agents, and a large
    // deployment far more agents than a small room has members.
    if (agents.size() <= room.members.size()) {
        for (const QString& agent : agents)
            if (agent != user && room.members.contains(agent))
                ids.append(agent);
    } else {
        for (auto member = room.members.keyBegin(); member != room.members.keyEnd(); ++member)
            if (*member != user && agents.contains(*member))
                ids.append(*member);
    }
    if (ids.isEmpty())
        return std::nullopt;
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList identity(const QString& account, const QString& room, const QStringList& ids)
{
    return QStringList{account, room} + ids;
}

} // namespace Nembra::ContextMeter
