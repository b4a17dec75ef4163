// The workspace's rules for whose picture stands where.
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

using FeedContent::text;

Portrait Workspace::accountPortrait() const
{
    // The profile's name is kept even when empty: that key differs from the one before the profile.
    const QString name = m_profile ? m_profile->name : localpart(user());
    // Until the profile arrives the kind is empty and the name is the local part of the user id;
    // afterwards the kind is "human". No picture address is given in either state.
    return Portrait{m_profile ? QStringLiteral("human") : QString(), name, std::nullopt, true};
}

const PeoplePortraits& Workspace::people() const
{
    return m_peoplePortraits.of(m_managers, m_workers, m_humans);
}

// Settles on a portrait in a fixed order: the account's own fallback, then a name from the humans'
// directory, then whatever the room's member events and agent names gave.
Portrait Workspace::portrait(const QString& id, const NBCore::ChatRoom& room) const
{
    const PeoplePortraits& people = this->people();
    const auto agent = people.agentNames.constFind(id);
    const Portrait member =
        Portrait::member(id, m_portraitEvents.of(room), agent == people.agentNames.cend() ? std::nullopt : std::optional(*agent),
                         user(), m_profile ? m_profile->name : QString());
    // The account's own picture from the room wins only when its address passes Portrait::media;
    // otherwise the account portrait stands in.
    if (id == user() && !Portrait::media(member.uri))
        return accountPortrait();
    if (member.kind != u"agent") {
        // An id that is not in the directory, or has an empty name there, falls through to the
        // member's own portrait. A found name replaces only the name: the picture address stays.
        const std::optional<QString> name = people.humanNames.value(id);
        if (name && !name->isEmpty())
            return Portrait{QStringLiteral("human"), *name, member.uri, false};
    }
    return member;
}

// The first rule that yields a picture wins: the room's avatar, a team leader's direct room, a
// manager's room, the faces of a team room, and last the other members.
QList<Portrait> Workspace::pictures(const NBCore::ChatRoom& room) const
{
    const QString& id = room.id();
    // Without an id the first worker of that name supplies it. When none matches, the portrait
    // still carries the name, with no picture address.
    const auto agent = [&](const QString& name, std::optional<QString> agentID) {
        if (!agentID) {
            for (const NBCore::JSONObject& worker : m_workers) {
                if (text(worker, u"name") == name) {
                    agentID = worker.string(u"matrixUserID");
                    break;
                }
            }
        }
        const std::optional<QString> uri = agentID ? portrait(*agentID, room).uri : std::nullopt;
        return Portrait{QStringLiteral("agent"), name, uri, false};
    };

    if (const std::optional<NBCore::MatrixEvent>& avatar = m_portraitEvents.of(room).avatar) {
        const std::optional<QString> url = avatar->content().string(u"url");
        if (Portrait::media(url))
            return {Portrait{QString(), id, url, false}};
    }
    for (const NBCore::JSONObject& team : m_teams) {
        if (text(team, u"leaderDMRoomID") != id)
            continue;
        if (const QString leader = text(team, u"leaderName"); !leader.isEmpty())
            return {agent(leader, std::nullopt)};
        // A matching team without a leader name ends this search, but the rules below still get
        // their turn.
        break;
    }
    for (const NBCore::JSONObject& manager : m_managers) {
        if (text(manager, u"roomID") == id || text(manager, u"leaderDMRoomID") == id)
            return {agent(text(manager, u"name"), text(manager, u"matrixUserID"))};
    }
    for (const NBCore::JSONObject& team : m_teams) {
        if (text(team, u"teamRoomID") != id)
            continue;
        // The leader goes first, so the limit of three never cuts a named leader off.
        QStringList names{text(team, u"leaderName")};
        const NBCore::JSONValue* workers = team.find(u"workerNames");
        if (const std::optional<NBCore::JSONArray> array = workers ? workers->array() : std::nullopt) {
            for (const NBCore::JSONValue& name : *array) {
                if (const std::optional<QString> string = name.string())
                    names.append(*string);
            }
        }
        QList<Portrait> faces;
        QStringList seen;
        for (const QString& name : std::as_const(names)) {
            // Leader "a" with workers "a", "", "b", "c", "d" gives the faces a, b and c.
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.append(name);
            faces.append(agent(name, std::nullopt));
            if (faces.size() == 3)
                break;
        }
        if (!faces.isEmpty())
            return faces;
        break;
    }
    QStringList others;
    for (auto it = room.members.keyBegin(); it != room.members.keyEnd(); ++it) {
        if (*it != user())
            others.append(*it);
    }
    // Sorting by id makes the choice of three independent of the map's order. The minimum matters
    // because first() must not be asked for more entries than there are: a room with one other
    // member gives one face.
    std::sort(others.begin(), others.end());
    QList<Portrait> faces;
    for (const QString& member : std::as_const(others).first(std::min<qsizetype>(3, others.size())))
        faces.append(portrait(member, room));
    return faces;
}

} // namespace Nembra
