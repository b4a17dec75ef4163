// The room view's message list over a busy room of about 5,900 rows, rendered in software: frames while
// the user scrolls at a steady speed, with a mouse wheel and with a touchpad, with delegates reused and
// made afresh; whether a reused delegate ever shows another row than its own; and how far the row being
// read moves when an older page arrives, in the room view and in a plain list top to bottom and reversed.
#include "bench/Support/BusyRoomView.h"

#include <QSet>
#include <QSortFilterProxyModel>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

using Nembra::TimelineRows;
using NBBench::BusyRoomView;

// The rows newest first, for a list laid out bottom to top.
class ReversedRows : public QSortFilterProxyModel {
protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override { return left.row() > right.row(); }
};

double contentY(const QQuickItem* list)
{
    return list->property("contentY").toDouble();
}

// One frame's step of a touchpad gesture that scrolls up by `pixels` a frame; the gesture begins on the
// first frame and ends on the last.
void swipe(QQuickWindow& window, QPointF at, int pixels, int frame, int frames)
{
    const Qt::ScrollPhase phase = frame == 0 ? Qt::ScrollBegin : frame == frames - 1 ? Qt::ScrollEnd : Qt::ScrollUpdate;
    NBBench::wheel(window, at, QPoint(0, pixels), QPoint(0, pixels), phase);
}

enum class Scroll { Wheel, Touchpad };

// 240 frames (4 s) at 60 a second from the end of the room towards older messages: one mouse wheel notch
// every third frame, or a touchpad gesture of 50 px a frame (3,000 px/s; the list makes its own speed of it).
// The room view keeps one viewport of delegates beyond the visible ones; 0, 0.5, 1.5 and 3 are tried too.
void ScrollingAtASteadySpeed(benchmark::State& state)
{
    const auto scroll = Scroll(state.range(0));
    const bool reuse = state.range(1) != 0;
    const double cacheViewports = double(state.range(2)) / 10;
    BusyRoomView view;
    if (!view.list) {
        state.SkipWithError("the room view did not load");
        return;
    }
    view.list->setProperty("reuseItems", reuse);
    view.list->setProperty("cacheBuffer", int(view.list->height() * cacheViewports));
    view.toEnd();
    const QPointF middle = view.list->mapToScene(QPointF(view.list->width() / 2, view.list->height() / 2));
    QList<double> frames;
    double cpu = 0;
    double speed = 0;
    for (auto _ : state) {
        const double startY = contentY(view.list);
        QElapsedTimer wall;
        wall.start();
        const NBBench::PacedFrames paced = NBBench::pacedFrames(view.view, 240, [&](int i) {
            if (scroll == Scroll::Touchpad)
                swipe(view.view, middle, 50, i, 240);
            else if (i % 3 == 0)
                NBBench::wheel(view.view, middle, QPoint(0, 120));
        });
        frames = paced.times;
        cpu = paced.cpu;
        speed = (startY - contentY(view.list)) / (double(wall.elapsed()) / 1000);
        double total = 0;
        for (double frame : std::as_const(frames))
            total += frame;
        state.SetIterationTime(total / 1000 / double(frames.size()));
    }
    const auto over = std::count_if(frames.cbegin(), frames.cend(), [](double frame) { return frame > 1000.0 / 60; });
    // The scroll's start, while nothing lies below the viewport to be reused for the rows coming in above.
    const QList<double> start = frames.mid(0, 25);
    const auto overAtStart = std::count_if(start.cbegin(), start.cend(), [](double frame) { return frame > 1000.0 / 60; });
    state.counters["p50_ms"] = NBBench::percentile(frames, 0.5);
    state.counters["p95_ms"] = NBBench::percentile(frames, 0.95);
    state.counters["p99_ms"] = NBBench::percentile(frames, 0.99);
    state.counters["max_ms"] = NBBench::percentile(frames, 1);
    state.counters["gui_cpu_ms_per_frame"] = cpu / double(frames.size());
    state.counters["px_per_s"] = speed;
    state.counters["start_max_ms"] = NBBench::percentile(start, 1);
    std::printf("%s, delegates %s, cache %.1f viewports: frames p50 %.1f, p95 %.1f, p99 %.1f, max %.1f ms, %lld of %lld over 16.7 ms; first 25 frames: max %.1f ms, %lld over 16.7 ms; GUI "
                "thread CPU %.1f ms a frame; %.0f px/s (budget 16.7 ms)\n",
                scroll == Scroll::Wheel ? "mouse wheel" : "touchpad", reuse ? "reused" : "made afresh", cacheViewports,
                NBBench::percentile(frames, 0.5),
                NBBench::percentile(frames, 0.95), NBBench::percentile(frames, 0.99), NBBench::percentile(frames, 1),
                static_cast<long long>(over),
                static_cast<long long>(frames.size()), NBBench::percentile(start, 1), static_cast<long long>(overAtStart),
                cpu / double(frames.size()), speed);
}
BENCHMARK(ScrollingAtASteadySpeed)
    ->ArgsProduct({{int(Scroll::Wheel), int(Scroll::Touchpad)}, {1, 0}, {10}})
    ->ArgsProduct({{int(Scroll::Wheel), int(Scroll::Touchpad)}, {1}, {0, 5, 15, 30}})
    ->ArgNames({"touchpad", "reuse", "cache_tenths"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

QString plain(QString text)
{
    text.replace(QChar(0x00a0), u' ').replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return text;
}

QString shownText(QQuickItem* item)
{
    QString text;
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                              Q_ARG(int, item->property("length").toInt()));
    return plain(text);
}

// What a delegate shows that is not its row's: its key, sender, time, run state, quote and text.
QStringList staleParts(QQuickItem* item, const TimelineRows& rows, int index)
{
    const QModelIndex at = rows.index(index);
    const auto role = [&](int which) { return rows.data(at, which); };
    QStringList stale;
    if (item->property("key").toString() != role(TimelineRows::KeyRole).toString())
        stale.append(QStringLiteral("key"));
    if (role(TimelineRows::KindRole).toInt() != int(TimelineRows::Kind::Bubble))
        return stale;
    const auto differs = [&](const char* name, const QString& shown, const QString& wanted) {
        if (shown != wanted)
            stale.append(QStringLiteral("%1 \"%2\" for \"%3\"").arg(QLatin1String(name), shown.left(40), wanted.left(40)));
    };
    QQuickItem* line = NBBench::findItem(item, QStringLiteral("senderLine"));
    if (!line || line->isVisible() != role(TimelineRows::SenderLineRole).toBool())
        stale.append(QStringLiteral("sender line"));
    else if (line->isVisible()) {
        const QList<QQuickItem*> parts = line->childItems();
        if (parts.size() < 2)
            stale.append(QStringLiteral("sender line parts"));
        else {
            if (role(TimelineRows::SenderNameShownRole).toBool())
                differs("sender", parts[0]->property("text").toString(), role(TimelineRows::SenderNameRole).toString());
            differs("time", parts[1]->property("text").toString(), role(TimelineRows::TimeRole).toString());
        }
        differs("run state", NBBench::findItem(item, QStringLiteral("runState"))->property("text").toString(),
                role(TimelineRows::RunStateRole).toString());
    }
    differs("quote", NBBench::findItem(item, QStringLiteral("quote"))->property("text").toString(),
            role(TimelineRows::QuoteRole).toString());
    if (role(TimelineRows::TextShownRole).toBool()) {
        QTextDocument wanted;
        wanted.setHtml(role(TimelineRows::RichTextRole).toString());
        differs("text", shownText(NBBench::findItem(item, QStringLiteral("messageText"))), plain(wanted.toPlainText()));
    }
    return stale;
}

// The room view's list with its delegates scrolls up 400 px a frame through about 2,000 rows and back down
// most of the way; on every frame each delegate in the viewport is compared with its row. Halfway, a
// message in view is edited and an older page arrives. The reader is left out: it would hold the rows.
void ReusedDelegatesShowTheirOwnRows(benchmark::State& state)
{
    const bool reuse = state.range(0) != 0;
    BusyRoomView view(QUrl(QStringLiteral("qrc:/bench/Support/PlainTimelineList.qml")));
    if (!view.list) {
        state.SkipWithError("the list did not load");
        return;
    }
    view.list->setProperty("reuseItems", reuse);
    QMetaObject::invokeMethod(view.list, "positionViewAtEnd");
    view.frame();
    const TimelineRows& rows = *view.room.timeline->rows();
    qint64 checked = 0;
    QSet<int> seen;
    QStringList stale;
    const auto check = [&] {
        const double top = contentY(view.list);
        for (double y = top; y < top + view.list->height(); y += 8) {
            int index = -1;
            QMetaObject::invokeMethod(view.list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 20), Q_ARG(qreal, y));
            QQuickItem* item = index >= 0 ? view.row(index) : nullptr;
            if (!item)
                continue;
            ++checked;
            seen.insert(index);
            for (const QString& part : staleParts(item, rows, index))
                stale.append(QStringLiteral("row %1: %2").arg(index).arg(part));
            y = std::max(y, item->y() + item->height() - 8);
        }
    };
    const auto scrollFor = [&](double pixels, int frames) {
        for (int i = 0; i < frames; ++i) {
            view.frame([&] { view.list->setProperty("contentY", contentY(view.list) - pixels); });
            check();
        }
    };
    for (auto _ : state) {
        scrollFor(400, 150);
        // A message in the viewport changes its text, and 50 older rows are inserted far above.
        int index = -1;
        QMetaObject::invokeMethod(view.list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 20),
                                  Q_ARG(qreal, contentY(view.list) + view.list->height() / 2));
        const NBCore::MatrixEvent* edited = nullptr;
        for (int i = index; i >= 0 && !edited; --i) {
            const QString key = rows.data(rows.index(i), TimelineRows::KeyRole).toString();
            for (const NBCore::MatrixEvent& event : std::as_const(view.room.events))
                edited = rows.data(rows.index(i), TimelineRows::TextShownRole).toBool() && event.event_id() == key ? &event : edited;
        }
        const double last = view.room.events.last().timestamp();
        view.room.change([&](NBCore::ChatRoom& room) {
            if (edited)
                room.ingest({NBBench::said("$edit", edited->sender().value_or(QString()), last + 1000,
                                           NBCore::JSONObject{{"msgtype", "m.text"},
                                                              {"body", "* 改过的文字"},
                                                              {"m.new_content", NBCore::JSONObject{{"msgtype", "m.text"}, {"body", "改过的文字"}}},
                                                              {"m.relates_to", NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", *edited->event_id()}}}})});
            Nembra::ingestMac(room, view.room.olderPage());
        });
        view.frame([&] { view.room.timeline->flush(); });
        check();
        scrollFor(400, 150);
        scrollFor(-400, 200);
    }
    state.counters["delegates_checked"] = double(checked);
    state.counters["rows_seen"] = double(seen.size());
    state.counters["stale"] = double(stale.size());
    std::printf("delegates %s: %lld delegates of %lld rows compared with their rows, %lld stale\n",
                reuse ? "reused" : "made afresh", static_cast<long long>(checked), static_cast<long long>(seen.size()),
                static_cast<long long>(stale.size()));
    for (const QString& line : stale.mid(0, 10))
        std::printf("  %s\n", qPrintable(line));
}
BENCHMARK(ReusedDelegatesShowTheirOwnRows)->Arg(1)->Arg(0)->ArgName("reuse")->Unit(benchmark::kMillisecond)->Iterations(1);

enum class Layout { RoomView, TopToBottom, BottomToTop };

// The reader rests with the third-oldest row at the top of the viewport, where resting loads history;
// 50 older rows arrive. How far that row moves on screen in the frame of the change and after the list
// has settled (five frames), worst of ten pages.
void AnOlderPageAndTheRowBeingRead(benchmark::State& state)
{
    const auto layout = Layout(state.range(0));
    BusyRoomView view(layout == Layout::RoomView ? QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Timeline/TimelineView.qml"))
                                                 : QUrl(QStringLiteral("qrc:/bench/Support/PlainTimelineList.qml")));
    if (!view.list) {
        state.SkipWithError("the list did not load");
        return;
    }
    ReversedRows reversed;
    if (layout == Layout::BottomToTop) {
        reversed.setSourceModel(view.room.timeline->rows());
        reversed.sort(0);
        view.list->setProperty("model", QVariant::fromValue<QObject*>(&reversed));
        view.list->setProperty("verticalLayoutDirection", 1);
    }
    const auto listIndex = [&](const QString& key) {
        const int row = view.room.timeline->rows()->indexOf(key);
        return layout == Layout::BottomToTop ? view.room.timeline->rows()->rowCount() - 1 - row : row;
    };
    const auto onScreen = [&](const QString& key) -> std::optional<double> {
        const QQuickItem* item = view.row(listIndex(key));
        if (!item)
            return std::nullopt;
        return item->y() - contentY(view.list);
    };
    const QList<NBCore::MatrixEvent> page = view.room.olderPage();
    const QString reader = view.room.timeline->rows()->rows().at(2).key;
    double inFrame = 0;
    double settled = 0;
    double worstFrame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (layout == Layout::RoomView) {
            view.frame([&] { emit view.reading().scrollToRow(2, 0); });
        } else {
            QMetaObject::invokeMethod(view.list, "positionViewAtIndex", Q_ARG(int, listIndex(reader)), Q_ARG(int, 3));
            view.frame();
            if (const QQuickItem* item = view.row(listIndex(reader)))
                view.list->setProperty("contentY", item->y());
        }
        view.frame();
        view.frame();
        const std::optional<double> before = onScreen(reader);
        view.room.change([&](NBCore::ChatRoom& room) { Nembra::ingestMac(room, page); });
        state.ResumeTiming();
        const double elapsed = view.frame([&] { view.room.timeline->flush(); });
        state.PauseTiming();
        const std::optional<double> first = onScreen(reader);
        for (int i = 0; i < 5; ++i)
            view.frame();
        const std::optional<double> last = onScreen(reader);
        if (!before || !first || !last) {
            state.SkipWithError("the row being read has no delegate");
            break;
        }
        inFrame = std::max(inFrame, std::abs(*first - *before));
        settled = std::max(settled, std::abs(*last - *before));
        worstFrame = std::max(worstFrame, elapsed);
        state.SetIterationTime(elapsed / 1000);
        view.room.change([&](NBCore::ChatRoom& room) {
            for (const NBCore::MatrixEvent& event : page)
                room.removeEvent(*event.event_id());
            room.ingest({});
        });
        view.frame([&] { view.room.timeline->flush(); });
        view.frame();
        state.ResumeTiming();
    }
    const char* names[] = {"the room view", "a plain list top to bottom", "a plain list bottom to top"};
    state.counters["moved_in_frame_px"] = inFrame;
    state.counters["moved_settled_px"] = settled;
    std::printf("%s: the row being read moved %.1f px in the frame of the page, %.1f px once settled; worst frame "
                "%.1f ms\n",
                names[int(layout)], inFrame, settled, worstFrame);
}
BENCHMARK(AnOlderPageAndTheRowBeingRead)
    ->DenseRange(int(Layout::RoomView), int(Layout::BottomToTop))
    ->ArgName("layout")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
