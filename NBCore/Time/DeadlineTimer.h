#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <utility>

namespace NBCore {

class DeadlineQueue;

// A timer at a wall-clock time. It waits on CLOCK_BOOTTIME, which goes on counting while the computer
// sleeps (Qt's timers stop then and would fire late by the time asleep); without it, on a QTimer. Each
// wake-up measures again what is left, so that a wall clock set back is waited for, and a wait longer
// than a timer can hold is made in steps. The timers of a thread share one descriptor, armed for the
// earliest: one each would be polled at every turn of the event loop, and hundreds of them (a face of a
// row each) made every turn slow. A timer lives and fires on the thread that made it.
class DeadlineTimer : public QObject {
public:
    DeadlineTimer(const QDateTime& deadline, std::function<void()> fire);
    ~DeadlineTimer() override;

private:
    DeadlineQueue* m_queue;
    // The deadline in milliseconds since the epoch, and the order of arming among equal deadlines.
    std::pair<qint64, quint64> m_entry;
};

} // namespace NBCore
