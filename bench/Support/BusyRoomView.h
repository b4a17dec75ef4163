#pragma once

// The generated busy room of about 5,900 rows in a workspace, selected, with its open timeline; and the
// real room view over it, rendered in software at the width of the conversation column.
#include "bench/Support/ViewBenchApplication.h"
#include "bench/Support/ViewFrames.h"
#include "Nembra/App/IconProvider.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/GeneratedRoom.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <memory>
#include <optional>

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

// The generated room in a workspace, selected, with its open timeline.
struct BusyRoom {
    BusyRoom()
    {
        // Never destroyed: the web engine's clean-up in the application's destructor fails once static
        // destruction has begun, and the process ends right after anyway.
        static const ViewBenchApplication* application = new ViewBenchApplication;
        (void)application;
        using NBTest::GeneratedRoom;
        QList<NBCore::JSONObject> workers;
        for (const QString& agent : GeneratedRoom::agents())
            workers.append(NBCore::JSONObject{{"name", agent}, {"matrixUserID", agent}});
        Nembra::WorkspaceProbe::setWorkers(workspace, workers);
        events = GeneratedRoom::events(10'000, 11);
        NBCore::ChatRoom room(GeneratedRoom::roomID);
        for (const char* member : {"@alice:hs", "@bob:hs", "@carol:hs"})
            room.members.insert(QString::fromLatin1(member), QString::fromLatin1(member));
        for (const QString& agent : GeneratedRoom::agents())
            room.members.insert(agent, agent);
        Nembra::ingestMac(room, events);
        workspace.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room.id(), room); });
        workspace.rebuild(room.id());
        workspace.setSelected(GeneratedRoom::roomID);
        timeline = std::make_unique<Nembra::RoomTimeline>(&workspace,
                                                          Nembra::Conversation{GeneratedRoom::roomID, "忙碌的房间", "", false});
    }

    void change(const std::function<void(NBCore::ChatRoom&)>& edit)
    {
        workspace.editMatrix([&](NBCore::MatrixState& matrix) { edit(matrix.rooms[NBTest::GeneratedRoom::roomID]); });
        workspace.rebuild(NBTest::GeneratedRoom::roomID);
    }

    // 50 plain messages older than everything loaded.
    QList<NBCore::MatrixEvent> olderPage() const
    {
        QList<NBCore::MatrixEvent> page;
        const double first = events.first().timestamp();
        for (int i = 0; i < 50; ++i)
            page.append(said(QStringLiteral("$page%1").arg(i), i % 2 ? "@alice:hs" : "@bob:hs", first - 3'600'000 + i * 60'000,
                             NBCore::JSONObject{{"msgtype", "m.text"}, {"body", QStringLiteral("更早的第 %1 条").arg(i)}}));
        return page;
    }

    Nembra::Workspace workspace{false};
    QList<NBCore::MatrixEvent> events;
    std::unique_ptr<Nembra::RoomTimeline> timeline;
};

// A QML view over the busy room: the room view itself by default, or any other source that takes the
// timeline as its `timeline` property.
struct BusyRoomView {
    BusyRoom room;
    QQuickView view;
    QQuickItem* list = nullptr;

    explicit BusyRoomView(const QUrl& source = QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Timeline/TimelineView.qml")))
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.engine()->addImageProvider(QLatin1String(Nembra::IconProvider::providerName), new Nembra::IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("timeline"), QVariant::fromValue<QObject*>(room.timeline.get())}});
        view.resize(960, 720);
        view.setSource(source);
        view.show();
        list = find(QStringLiteral("timelineList"));
        for (int i = 0; i < 3; ++i)
            frame();
    }
    Nembra::RoomReading& reading() const { return *room.timeline->reading(); }

    double frame(const std::function<void()>& change = {}) { return nextFrame(view, change); }
    // The frame after the timeline takes in its pending change. `rowUpdate` gets the share of the row
    // model's update; the rest is the list's layout, its reading and the painting.
    double flushFrame(double& rowUpdate)
    {
        return frame([&] {
            QElapsedTimer timer;
            timer.start();
            room.timeline->flush();
            rowUpdate = double(timer.nsecsElapsed()) / 1e6;
        });
    }
    QQuickItem* find(const QString& name) const { return findItem(view.rootObject(), name); }
    QQuickItem* row(int index) const
    {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    }
    // Where the row lies in the viewport, or nothing when it has no delegate.
    std::optional<double> top(const QString& key) const
    {
        const QQuickItem* item = row(room.timeline->rows()->indexOf(key));
        if (!item)
            return std::nullopt;
        return item->y() - list->property("contentY").toDouble();
    }
    void toEnd()
    {
        frame([&] { reading().toLatest(); });
        frame();
    }
};

} // namespace NBBench
