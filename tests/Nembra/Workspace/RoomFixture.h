/*
 * Gives tests a signed-in workspace that they fill directly. The constructor of RoomFixture signs
 * in, the row helpers turn JSON texts into directory lists, and join, editRoom and activity write
 * rooms and feeds. Session, directory and feeds go in through WorkspaceProbe, room changes through
 * editMatrix. A directory setter hands over a complete list, so a test calls it again to change or
 * empty that list.
 */
#pragma once

#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QList>
#include <functional>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>

namespace NBTest {

// Counts the emissions of one signal.
struct SignalCount {
    template <typename Signal>
    SignalCount(const Nembra::Workspace& sender, Signal signal)
    {
        // The connection has no receiver object and captures this. The counter therefore has to
        // stay at its address, hence no copying, and must outlive the last emission.
        QObject::connect(&sender, signal, [this] { ++count; });
    }
    SignalCount(const SignalCount&) = delete;
    int count = 0;
};

// A signed-in workspace whose directory rows and joined rooms a test writes directly.
struct RoomFixture : WorkspaceFixture {
    static inline const QString me = QStringLiteral("@me:hs");

    std::unique_ptr<Nembra::Workspace> workspace = make(false);
    // Bound to the object that workspace holds, so it is declared after it, and replacing
    // workspace would leave it dangling.
    Nembra::Workspace& w = *workspace;

    RoomFixture() { signIn(me); }

    void signIn(const QString& user)
    {
        const NBCore::ServerAddress server(QStringLiteral("http://hs.test:8008"));
        Nembra::WorkspaceProbe::setSignedSession(
            w, std::optional(Nembra::LoginSession{NBCore::AccountSession(server, server, QStringLiteral("token"), user),
                                                  std::nullopt}));
    }
    void profile(const QString& name, int level = 2)
    {
        Nembra::WorkspaceProbe::setProfile(w, std::optional(NBCore::Profile{.name = name, .permissionLevel = level, .accessibleTeams = std::nullopt}));
    }
    static QList<NBCore::JSONObject> rows(const QList<const char*>& texts)
    {
        QList<NBCore::JSONObject> list;
        for (const char* text : texts)
            list.append(jsonObject(text));
        return list;
    }
    void teams(const QList<const char*>& texts) { Nembra::WorkspaceProbe::setTeams(w, rows(texts)); }
    void managers(const QList<const char*>& texts) { Nembra::WorkspaceProbe::setManagers(w, rows(texts)); }
    void workers(const QList<const char*>& texts) { Nembra::WorkspaceProbe::setWorkers(w, rows(texts)); }
    void tasks(const QList<const char*>& texts) { Nembra::WorkspaceProbe::setTasks(w, rows(texts)); }
    void archived(const QList<const char*>& texts) { Nembra::WorkspaceProbe::setArchived(w, rows(texts)); }

    // Joins a room; without a name it carries its id as name, as an unnamed room does.
    void join(const QString& id, const std::optional<QString>& name = std::nullopt,
                           std::initializer_list<std::pair<QString, QString>> members = {})
    {
        NBCore::ChatRoom room(id, name);
        for (const auto& [user, display] : members)
            room.members.insert(user, display);
        // Replaces a room joined earlier under the same id, together with its members and
        // messages.
        w.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(id, room); });
    }
    void editRoom(const QString& id, const std::function<void(NBCore::ChatRoom&)>& change)
    {
        // An unknown id makes operator[] add a default room, so join the room first.
        w.editMatrix([&](NBCore::MatrixState& matrix) { change(matrix.rooms[id]); });
    }
    void activity(std::initializer_list<std::pair<QString, double>> rooms)
    {
        QHash<QString, Nembra::RoomFeed> feeds;
        for (const auto& [room, last] : rooms) {
            Nembra::RoomFeed feed;
            feed.lastActivity = last;
            feeds.insert(room, feed);
        }
        // Sets all feeds at once: a room left out of this call has none afterwards, even if an
        // earlier call gave it one.
        Nembra::WorkspaceProbe::setFeeds(w, feeds);
    }
    QStringList ids(const QList<Nembra::Conversation>& list) const
    {
        QStringList result;
        for (const Nembra::Conversation& entry : list)
            result.append(entry.id);
        return result;
    }
};

} // namespace NBTest
