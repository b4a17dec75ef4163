// Reading a busy room of about 5,000 messages: the conversation filter for one change of the term, for the
// first term after the search opens and for a message arriving while it is open, and, in the real room view
// rendered in software, a jump to a loaded message 4,000 rows up, an older page of 50 prepended above the
// reader, and an answer at the end that grows 20 times a second, as plain lines and as list rows.
#include "bench/Support/BusyRoomView.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

using NBBench::BusyRoom;
using NBBench::percentile;
using NBBench::said;
using NBBench::waitFor;

using ReadingView = NBBench::BusyRoomView;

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

// The first term typed after the search opens in a room view just made: the room's tool steps have not been
// searched before. The user takes a moment from opening the search to the first key.
void ConversationFilterFirstTerm(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto room = std::make_unique<BusyRoom>();
        Nembra::RoomTimeline& timeline = *room->timeline;
        timeline.flush();
        timeline.openSearch();
        QElapsedTimer typing;
        typing.start();
        waitFor([&] { return typing.elapsed() >= 300; });
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        timeline.setSearch(QStringLiteral("message 1"));
        timeline.flush();
        worst = std::max(worst, double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        room.reset();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    std::printf("first term after the search opens: worst %.1f ms (later terms: ConversationFilterPerChangeOfTheTerm)\n", worst);
}
BENCHMARK(ConversationFilterFirstTerm)->Unit(benchmark::kMillisecond)->Iterations(5);

// A message arriving while a term is typed: the new feed's first answer to the term, with its rows.
void ConversationFilterWhenAMessageArrives(benchmark::State& state)
{
    BusyRoom room;
    Nembra::RoomTimeline& timeline = *room.timeline;
    timeline.flush();
    timeline.openSearch();
    timeline.setSearch(QStringLiteral("message 1"));
    timeline.flush();
    const double last = room.events.last().timestamp();
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++serial;
        room.change([&](NBCore::ChatRoom& chat) {
            chat.ingest({said(QStringLiteral("$arrived%1").arg(serial), "@alice:hs", last + 1000 * serial,
                              NBCore::JSONObject{{"msgtype", "m.text"}, {"body", QStringLiteral("message 1 又到 %1").arg(serial)}})});
        });
        state.ResumeTiming();
        timeline.flush();
    }
    state.counters["shown"] = timeline.rows()->rowCount();
}
BENCHMARK(ConversationFilterWhenAMessageArrives)->Unit(benchmark::kMillisecond);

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
    const QList<NBCore::MatrixEvent> page = view.room.olderPage();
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

// The answer as plain lines, or as a heading and list rows, which the bubble lays out line by line.
enum class Answer { Plain, Lines };

void FollowAnAnswerGrowing20TimesASecond(benchmark::State& state)
{
    const auto answer = Answer(state.range(0));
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
    QString body = answer == Answer::Lines ? QStringLiteral("## 开始回答") : QStringLiteral("开始回答");
    int serial = 0;
    QList<double> frames;
    QList<double> rowUpdates;
    for (auto _ : state) {
        state.PauseTiming();
        body += (answer == Answer::Lines ? QStringLiteral("\n- 第 %1 行：继续生成的回答内容，随后还有**更多**。")
                                         : QStringLiteral("\n第 %1 行：继续生成的回答内容，随后还有更多。"))
                    .arg(serial);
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
    std::printf("answer of %s growing 20 times a second: p95 frame %.1f ms (row update %.1f) over %lld frames (budget 16)\n",
                answer == Answer::Lines ? "a heading and list rows" : "plain lines", percentile(frames, 0.95),
                percentile(rowUpdates, 0.95), static_cast<long long>(frames.size()));
}
BENCHMARK(FollowAnAnswerGrowing20TimesASecond)
    ->DenseRange(int(Answer::Plain), int(Answer::Lines))
    ->ArgName("lines")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

} // namespace
