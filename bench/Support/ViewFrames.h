#pragma once

#include "tests/Support/ItemTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <ctime>
#include <functional>

namespace NBBench {

inline void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Until the next frame is on screen, after the change; its time in milliseconds.
inline double nextFrame(QQuickWindow& window, const std::function<void()>& change = {})
{
    bool framed = false;
    const QMetaObject::Connection connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { framed = true; });
    QElapsedTimer timer;
    timer.start();
    if (change)
        change();
    window.update();
    waitFor([&] { return framed; });
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1e6;
}

using NBTest::findItem;

// The calling thread's CPU time so far, in milliseconds: for the GUI thread, which lays out and renders in
// software, the work of its frames.
inline double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct PacedFrames {
    // Each frame's time from its tick until it was on screen, in milliseconds.
    QList<double> times;
    // The GUI thread's CPU time within the frames, without the waits for the ticks.
    double cpu = 0;
};

// Frames at the display's pace of 60 a second: frame i begins on its tick, makes `change(i)` and ends when
// it is on screen.
inline PacedFrames pacedFrames(QQuickWindow& window, int count, const std::function<void(int)>& change)
{
    constexpr double interval = 1000.0 / 60;
    PacedFrames frames;
    frames.times.reserve(count);
    QElapsedTimer clock;
    clock.start();
    double tick = 0;
    for (int i = 0; i < count; ++i) {
        waitFor([&] { return double(clock.nsecsElapsed()) / 1e6 >= tick; });
        const double cpu = threadCpuMilliseconds();
        frames.times.append(nextFrame(window, [&] { change(i); }));
        frames.cpu += threadCpuMilliseconds() - cpu;
        // A frame that overran its tick makes the next one start at once, as a missed vsync would.
        tick = std::max(tick + interval, double(clock.nsecsElapsed()) / 1e6 - interval);
    }
    return frames;
}

// Wheel input over the window's point: `angle` in eighths of a degree (120 a notch of a mouse wheel), or a
// touchpad's `pixels` within a gesture of phases; positive values scroll up.
inline void wheel(QQuickWindow& window, QPointF at, QPoint angle, QPoint pixels = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    // Views tell a wheel's speed by the times of its events.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    QWheelEvent event(at, window.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
    event.setTimestamp(ulong(clock.elapsed()));
    QCoreApplication::sendEvent(&window, &event);
}

inline double percentile(QList<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(share * double(values.size()))));
}

} // namespace NBBench
