// Reading a busy room of about 5,000 messages: the conversation filter for one change of the term, and, in
// the real room view rendered in software, a jump to a loaded message 4,000 rows up, an older page of 50
// prepended above the reader, and an answer at the end that grows 20 times a second.
#include "bench/Support/ViewBenchApplication.h"
#include "bench/Support/ViewFrames.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/GeneratedRoom.h"

#include "Nembra/App/IconProvider.h"
#include "Nembra/NembraViewModules.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace Nembra {

// The benchmark's way to the directory setters, as the resource refresh writes them.
class WorkspaceProbe {
public:
    static void setWorkers(Workspace& w, QList<NBCore::JSONObject> rows) { w.setWorkers(std::move(rows)); }
};

} // namespace Nembra


namespace {

using NBBench::percentile;
using NBBench::waitFor;

using NBTest::GeneratedRoom;

using Application = NBBench::ViewBenchApplication;

NBCore::MatrixEvent said(const QString& id, const QString& sender, double time, NBCore::JSONObject content)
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
        static Application application;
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
        workspace.editMatrix([&](NBCore::MatrixState& matrix) { edit(matrix.rooms[GeneratedRoom::roomID]); });
        workspace.rebuild(GeneratedRoom::roomID);
    }

    Nembra::Workspace workspace{false};
    QList<NBCore::MatrixEvent> events;
    std::unique_ptr<Nembra::RoomTimeline> timeline;
};

// The room's view as the window shows it, at the width of the conversation column.
struct ReadingView {
    BusyRoom room;
    QQuickView view;
    QQuickItem* list = nullptr;

    ReadingView()
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.engine()->addImageProvider(QLatin1String(Nembra::IconProvider::providerName), new Nembra::IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("timeline"), QVariant::fromValue<QObject*>(room.timeline.get())}});
        view.resize(960, 720);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Timeline/TimelineView.qml")));
        view.show();
        list = find(QStringLiteral("timelineList"));
        for (int i = 0; i < 3; ++i)
            frame();
    }
    Nembra::RoomReading& reading() const { return *room.timeline->reading(); }

    double frame(const std::function<void()>& change = {}) { return NBBench::nextFrame(view, change); }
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
    QQuickItem* find(const QString& name) const { return NBBench::findItem(view.rootObject(), name); }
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

void ConversationFilterPerChangeOfTheTerm(benchmark::State& state)
{
    BusyRoom room;
    Nembra::RoomTimeline& timeline = *room.timeline;
    timeline.flush();
    const int all = timeline.rows()->rowCount();
    timeline.openSearch();
    // Texts of messages and of tool steps, the next term a narrower or a wider one.
    const QStringList terms{"message 1", "message 12", "make 3", "bash", "MESSAGE", "read_file", "message 4"};
    qsizetype next = 0;
    int shown = 0;
    for (auto _ : state) {
        timeline.setSearch(terms.at(next++ % terms.size()));
        timeline.flush();
        shown = timeline.rows()->rowCount();
    }
    state.counters["rows"] = all;
    state.counters["shown"] = shown;
}
BENCHMARK(ConversationFilterPerChangeOfTheTerm)->Unit(benchmark::kMillisecond);

void JumpToALoadedMessage4000RowsUp(benchmark::State& state)
{
    ReadingView view;
    if (!view.list) {
        state.SkipWithError("the room view did not load");
        return;
    }
    const auto& rows = view.room.timeline->rows()->rows();
    const QString key = rows.at(rows.size() - 4000).key;
    double frames = 0;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.toEnd();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        int count = 0;
        std::optional<double> at;
        const double middle = view.list->height() / 2;
        const auto offCentre = [&] {
            const QQuickItem* item = view.row(view.room.timeline->rows()->indexOf(key));
            return item ? item->y() - view.list->property("contentY").toDouble() + item->height() / 2 - middle : 1e9;
        };
        const auto centred = [&] { return std::abs(offCentre()) <= 1; };
        view.frame([&] { view.reading().jump(key); });
        ++count;
        // Rows laid out in the jump's frame may still settle in the next.
        while (!centred() && count < 10) {
            view.frame();
            ++count;
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (!centred()) {
            std::printf("the jumped-to row lies %.1f px off the middle\n", offCentre());
            state.SkipWithError("the jumped-to row is not centred");
            break;
        }
        frames = std::max(frames, double(count));
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed / 1000);
    }
    state.counters["frames"] = frames;
    state.counters["rows"] = double(rows.size());
    std::printf("jump 4,000 rows up: worst %.1f ms in %.0f frames (budget 50 ms, 2 frames)\n", worst, frames);
}
BENCHMARK(JumpToALoadedMessage4000RowsUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void PrependAPageOf50AboveTheReader(benchmark::State& state)
{
    ReadingView view;
    if (!view.list) {
        state.SkipWithError("the room view did not load");
        return;
    }
    QList<NBCore::MatrixEvent> page;
    const double first = view.room.events.first().timestamp();
    for (int i = 0; i < 50; ++i)
        page.append(said(QStringLiteral("$page%1").arg(i), i % 2 ? "@alice:hs" : "@bob:hs", first - 3'600'000 + i * 60'000,
                         NBCore::JSONObject{{"msgtype", "m.text"}, {"body", QStringLiteral("更早的第 %1 条").arg(i)}}));
    // The reader near the top of what is loaded, so the page comes in just above the viewport.
    const QString reader = view.room.timeline->rows()->rows().at(3).key;
    view.frame([&] { emit view.reading().scrollToRow(3, 0); });
    view.frame();
    double worst = 0;
    double worstRowUpdate = 0;
    double moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::optional<double> before = view.top(reader);
        view.room.change([&](NBCore::ChatRoom& room) { Nembra::ingestMac(room, page); });
        state.ResumeTiming();
        double rowUpdate = 0;
        const double elapsed = view.flushFrame(rowUpdate);
        state.PauseTiming();
        worstRowUpdate = std::max(worstRowUpdate, rowUpdate);
        const std::optional<double> after = view.top(reader);
        if (!before || !after) {
            state.SkipWithError("the reader's row has no delegate");
            break;
        }
        moved = std::max(moved, std::abs(*after - *before));
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed / 1000);
        view.room.change([&](NBCore::ChatRoom& room) {
            for (const NBCore::MatrixEvent& event : std::as_const(page))
                room.removeEvent(*event.event_id());
            room.ingest({});
        });
        view.frame([&] { view.room.timeline->flush(); });
        view.frame();
        state.ResumeTiming();
    }
    state.counters["moved_px"] = moved;
    state.counters["row_update_ms"] = worstRowUpdate;
    std::printf("page of 50 above the reader, model change to frame: worst %.1f ms (row update %.1f), row moved %.1f px "
                "(budget 16 ms, 1 px)\n",
                worst, worstRowUpdate, moved);
}
BENCHMARK(PrependAPageOf50AboveTheReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void FollowAnAnswerGrowing20TimesASecond(benchmark::State& state)
{
    ReadingView view;
    if (!view.list) {
        state.SkipWithError("the room view did not load");
        return;
    }
    const double last = view.room.events.last().timestamp();
    view.room.change([&](NBCore::ChatRoom& room) {
        room.ingest({said("$answer", "@agent0:hs", last + 1000, NBCore::JSONObject{{"msgtype", "m.text"}, {"body", "开始回答"}})});
    });
    view.room.timeline->flush();
    view.toEnd();
    QString body = QStringLiteral("开始回答");
    int serial = 0;
    QList<double> frames;
    QList<double> rowUpdates;
    for (auto _ : state) {
        state.PauseTiming();
        body += QStringLiteral("\n第 %1 行：继续生成的回答内容，随后还有更多。").arg(serial);
        const NBCore::JSONObject content{{"msgtype", "m.text"},
                                         {"body", "* " + body},
                                         {"m.new_content", NBCore::JSONObject{{"msgtype", "m.text"}, {"body", body}}},
                                         {"m.relates_to", NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", "$answer"}}}};
        ++serial;
        view.room.change([&](NBCore::ChatRoom& room) {
            room.ingest({said(QStringLiteral("$grow%1").arg(serial), "@agent0:hs", last + 1000 + serial, content)});
        });
        state.ResumeTiming();
        double rowUpdate = 0;
        const double elapsed = view.flushFrame(rowUpdate);
        state.PauseTiming();
        frames.append(elapsed);
        rowUpdates.append(rowUpdate);
        state.SetIterationTime(elapsed / 1000);
        if (!view.reading().atEnd()) {
            state.SkipWithError("the list did not follow the answer");
            break;
        }
        // The next growth 50 ms after this one.
        QElapsedTimer pause;
        pause.start();
        waitFor([&] { return pause.elapsed() >= 50 - qint64(elapsed); });
        state.ResumeTiming();
    }
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["p95_row_update_ms"] = percentile(rowUpdates, 0.95);
    std::printf("answer growing 20 times a second: p95 frame %.1f ms (row update %.1f) over %lld frames (budget 16)\n",
                percentile(frames, 0.95), percentile(rowUpdates, 0.95), static_cast<long long>(frames.size()));
}
BENCHMARK(FollowAnAnswerGrowing20TimesASecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
