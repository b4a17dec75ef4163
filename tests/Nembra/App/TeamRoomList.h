#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/Pictures.h"
#include "Nembra/App/IconProvider.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"
#include "tests/Support/ItemTree.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace NBAppTest {

// The room list's view alone, over a signed-in workspace of many teams whose dashboard is the fixture
// server, with an upload for every agent. Team i is "团队 i", listed in that order; two teams share a
// leader and their two workers, in the other order.
class TeamRoomList {
public:
    TeamRoomList(int teams, QSize size)
    {
        using NBCore::JSONObject;
        const QByteArray picture = NBFixture::Pictures::png(QSize(96, 96), QColor(0x3C8DDE));
        server.route("GET", "/dashboard/api/nembra/avatars/*", [picture](const NBFixture::RecordedRequest&) {
            return NBFixture::Reply::text(200, picture, "image/png");
        });
        const NBCore::ServerAddress address(server.origin());
        const QString me = QStringLiteral("@me:hs.test");
        Nembra::WorkspaceProbe::setSignedSession(
            workspace, Nembra::LoginSession{NBCore::AccountSession(address, address, QStringLiteral("t"), me), std::nullopt});
        Nembra::WorkspaceProbe::setProfile(workspace, NBCore::Profile{.name = QStringLiteral("Me"), .permissionLevel = 1,
                                                                      .accessibleTeams = std::nullopt});
        NBCore::MatrixState matrix;
        QList<JSONObject> teamList;
        QHash<QString, Nembra::RoomFeed> feeds;
        for (int i = 0; i < teams; ++i) {
            const QString group = QStringLiteral("!group%1:hs.test").arg(i);
            teamList.append(JSONObject{{QStringLiteral("name"), QStringLiteral("team-%1").arg(i)},
                                       {QStringLiteral("teamName"), QStringLiteral("团队 %1").arg(i)},
                                       {QStringLiteral("teamRoomID"), group},
                                       {QStringLiteral("leaderName"), QStringLiteral("leader-%1").arg(i / 2)},
                                       {QStringLiteral("workerNames"), NBCore::JSONArray{QStringLiteral("worker-%1").arg(i),
                                                                                         QStringLiteral("worker-%1").arg(i ^ 1)}}});
            NBCore::ChatRoom room(group);
            room.members.insert(me, QStringLiteral("我"));
            matrix.rooms.insert(group, room);
            Nembra::RoomFeed feed;
            feed.lastActivity = double(teams - i);
            feeds.insert(group, feed);
        }
        workspace.setMatrix(matrix);
        Nembra::WorkspaceProbe::setTeams(workspace, teamList);
        Nembra::WorkspaceProbe::setFeeds(workspace, feeds);
        workspace.switchSection(Nembra::SectionID::Teams);

        // The team section's rooms, as the shell gives them to its list.
        QList<Nembra::Conversation> rooms;
        for (const Nembra::Conversation& entry : workspace.conversations())
            if (!entry.assistant)
                rooms.append(entry);
        list.setRooms(rooms);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.engine()->addImageProvider(QLatin1String(Nembra::IconProvider::providerName), new Nembra::IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("list"), QVariant::fromValue<QObject*>(&list)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/App/RoomListView.qml")));
        view.resize(size);
        view.show();
    }

    // The list's rows, or nullptr when the view did not load.
    QQuickItem* rows() const { return NBTest::findItem(view.rootObject(), QStringLiteral("roomRows")); }
    // How many pictures the dashboard was asked for.
    qsizetype pictureLoads() const
    {
        return server.requestCount("/dashboard/api/nembra/avatars/");
    }

    NBFixture::FixtureServer server;
    Nembra::Workspace workspace{false};
    Nembra::RoomList list{&workspace, false};
    QQuickView view;
};

} // namespace NBAppTest
