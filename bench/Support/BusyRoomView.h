#pragma once

// The generated busy room of about 5,900 rows in a workspace, selected, with its open timeline; and the
// real room view over it, rendered in software at the width of the conversation column.
#include "bench/Support/BusyRoomData.h"
#include "bench/Support/ViewBenchApplication.h"
#include "bench/Support/ViewFrames.h"
#include "Nembra/App/IconProvider.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <memory>
#include <optional>

namespace NBBench {

// The generated room in a workspace, selected, with its open timeline.
struct BusyRoom {
    BusyRoom()
    {
        using NBTest::GeneratedRoom;
        addBusyRoomWorkers(workspace);
        events = GeneratedRoom::events(10'000, 11);
        showBusyRoom(workspace, events);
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

    const ViewBenchApplication& application = madeOnce<ViewBenchApplication>();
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
    // Rows the list was still making in the background are finished before the engine goes, which would
    // otherwise drop them with a warning.
    ~BusyRoomView()
    {
        if (QQmlIncubationController* incubation = view.engine()->incubationController())
            while (incubation->incubatingObjectCount() > 0)
                incubation->incubateFor(10);
    }
    BusyRoomView(const BusyRoomView&) = delete;
    BusyRoomView& operator=(const BusyRoomView&) = delete;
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
