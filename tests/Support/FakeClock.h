#pragma once

#include "Nembra/Workspace/Clock.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace NBTest {

// A clock that moves only when the test advances it; due timers fire in deadline order.
class FakeClock final : public Nembra::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)) : m_now(start) {}

    QDateTime now() const override { return m_now; }
    void at(const QDateTime& deadline, QObject* context, std::function<void()> action) override
    {
        m_timers.push_back({deadline, QPointer<QObject>(context), std::move(action)});
    }

    void advance(std::chrono::milliseconds step)
    {
        const QDateTime end = m_now.addMSecs(step.count());
        for (;;) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.deadline < b.deadline; });
            if (next == m_timers.end() || next->deadline > end)
                break;
            Timer due = std::move(*next);
            m_timers.erase(next);
            m_now = std::max(m_now, due.deadline);
            if (due.context)
                due.action();
        }
        m_now = end;
    }
    qsizetype pendingTimers() const { return qsizetype(m_timers.size()); }

private:
    struct Timer {
        QDateTime deadline;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QDateTime m_now;
    std::vector<Timer> m_timers;
};

} // namespace NBTest
