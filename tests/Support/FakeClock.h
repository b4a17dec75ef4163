#pragma once

// A clock that a test moves by hand. Its timers fire only inside set() and advance(), in order of their
// deadlines (equal deadlines in the order they were made); a timer made by a firing one fires in the
// same call when it is due by then. A deadline that has passed fires at the next set() or advance(0).
#include "Nembra/Requests/Clock.h"

#include <QTimeZone>

#include <algorithm>
#include <list>
#include <memory>

namespace NBTest {

class FakeClock : public Nembra::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc())) : m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }

    std::unique_ptr<QObject> singleShot(const QDateTime& deadline, std::function<void()> fire) override
    {
        auto timer = std::make_shared<Timer>(Timer{deadline, m_made++, std::move(fire)});
        m_timers.push_back(timer);
        return std::make_unique<Handle>(timer);
    }

    void set(const QDateTime& time)
    {
        m_now = time;
        fireDue();
    }
    void advance(qint64 milliseconds) { set(m_now.addMSecs(milliseconds)); }

    // Timers neither fired nor cancelled.
    qsizetype pending() const
    {
        return std::count_if(m_timers.cbegin(), m_timers.cend(), [](const auto& timer) { return bool(timer->fire); });
    }

private:
    struct Timer {
        QDateTime deadline;
        quint64 order;
        std::function<void()> fire; // empty once fired or cancelled
    };
    // Cancels its timer when destroyed; may outlive the clock.
    class Handle : public QObject {
    public:
        explicit Handle(std::shared_ptr<Timer> timer) : m_timer(std::move(timer)) {}
        ~Handle() override { m_timer->fire = nullptr; }

    private:
        std::shared_ptr<Timer> m_timer;
    };

    void fireDue()
    {
        for (;;) {
            std::erase_if(m_timers, [](const auto& timer) { return !timer->fire; });
            const auto next = std::min_element(m_timers.cbegin(), m_timers.cend(), [](const auto& a, const auto& b) {
                return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
            });
            if (next == m_timers.cend() || (*next)->deadline > m_now)
                return;
            std::function<void()> fire = std::exchange((*next)->fire, nullptr);
            fire();
        }
    }

    QDateTime m_now;
    quint64 m_made = 0;
    std::list<std::shared_ptr<Timer>> m_timers;
};

} // namespace NBTest
