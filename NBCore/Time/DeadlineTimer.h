#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace NBCore {

// A timer at a wall-clock time. It waits on CLOCK_BOOTTIME, which goes on counting while the computer
// sleeps (Qt's timers stop then and would fire late by the time asleep); without it, on a QTimer. Each
// wake-up measures again what is left, so that a wall clock set back is waited for, and a wait longer
// than a timer can hold is made in steps.
class DeadlineTimer : public QObject {
public:
    DeadlineTimer(const QDateTime& deadline, std::function<void()> fire);
    ~DeadlineTimer() override;

private:
    void arm();
    void check();

    QDateTime m_deadline;
    std::function<void()> m_fire;
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
};

} // namespace NBCore
