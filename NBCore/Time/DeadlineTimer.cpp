#include "NBCore/Time/DeadlineTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace NBCore {

// The waiting timers of one thread, in deadline order, and the one descriptor (or Qt timer) armed for the
// earliest. It lives while the thread has a timer.
class DeadlineQueue : public QObject {
public:
    using Entry = std::pair<qint64, quint64>;

    // The calling thread's queue, made for its first timer.
    static DeadlineQueue* acquire();
    // A timer of the queue went; the queue goes with the last, after a wake-up that is going on.
    void release();

    Entry add(qint64 deadline, std::function<void()> fire);
    void remove(const Entry& entry) { m_waiting.erase(entry); }

private:
    DeadlineQueue();
    ~DeadlineQueue() override;
    void arm();
    // Fires, in deadline order, the timers due now that were armed before the wake-up: one armed by a
    // firing timer with a deadline passed fires on a later turn, never inside the call that armed it.
    void wake();

    std::map<Entry, std::function<void()>> m_waiting;
    quint64 m_armed = 0;
    int m_timers = 0;
    // Wake-ups going on: a timer's work may run a nested event loop.
    int m_waking = 0;
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
};

namespace {

thread_local DeadlineQueue* threadQueue = nullptr;

} // namespace

DeadlineQueue* DeadlineQueue::acquire()
{
    if (!threadQueue)
        threadQueue = new DeadlineQueue;
    ++threadQueue->m_timers;
    return threadQueue;
}

void DeadlineQueue::release()
{
    if (--m_timers == 0 && m_waking == 0)
        delete this;
}

DeadlineQueue::DeadlineQueue()
{
    m_descriptor = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_descriptor, &expirations, sizeof expirations);
            wake();
        });
    } else {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &DeadlineQueue::wake);
    }
}

DeadlineQueue::~DeadlineQueue()
{
    if (threadQueue == this)
        threadQueue = nullptr;
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

DeadlineQueue::Entry DeadlineQueue::add(qint64 deadline, std::function<void()> fire)
{
    const Entry entry{deadline, ++m_armed};
    const bool earliest = m_waiting.empty() || entry < m_waiting.begin()->first;
    m_waiting.emplace(entry, std::move(fire));
    if (earliest)
        arm();
    return entry;
}

void DeadlineQueue::arm()
{
    // A removed earliest timer leaves the descriptor armed: that wake-up finds nothing due and arms again.
    if (m_waiting.empty())
        return;
    const qint64 left = std::clamp<qint64>(m_waiting.begin()->first.first - QDateTime::currentMSecsSinceEpoch(), 0,
                                           std::numeric_limits<int>::max());
    if (m_descriptor < 0)
        return m_timer.start(int(left));
    itimerspec spec{};
    // A zero value would disarm the timer: a deadline that has passed fires on the next turn.
    spec.it_value.tv_sec = time_t(left / 1000);
    spec.it_value.tv_nsec = long(left % 1000) * 1'000'000 + (left == 0 ? 1 : 0);
    timerfd_settime(m_descriptor, 0, &spec, nullptr);
}

void DeadlineQueue::wake()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const quint64 armedBefore = m_armed;
    std::vector<Entry> due;
    for (auto it = m_waiting.begin(); it != m_waiting.end() && it->first.first <= now; ++it) {
        if (it->first.second <= armedBefore)
            due.push_back(it->first);
    }
    ++m_waking;
    for (const Entry& entry : due) {
        // A timer that an earlier one's work destroyed is gone from the queue.
        const auto found = m_waiting.find(entry);
        if (found == m_waiting.end())
            continue;
        std::function<void()> fire = std::move(found->second);
        m_waiting.erase(found);
        fire();
    }
    if (--m_waking > 0)
        return;
    if (m_timers > 0)
        return arm();
    // Within the descriptor's own signal: gone on a later turn, and a new timer makes a new queue. A
    // wake-up of this queue before then finds it no longer the thread's.
    if (threadQueue != this)
        return;
    threadQueue = nullptr;
    deleteLater();
}

DeadlineTimer::DeadlineTimer(const QDateTime& deadline, std::function<void()> fire)
    : m_queue(DeadlineQueue::acquire()), m_entry(m_queue->add(deadline.toMSecsSinceEpoch(), std::move(fire)))
{
}

DeadlineTimer::~DeadlineTimer()
{
    m_queue->remove(m_entry);
    m_queue->release();
}

} // namespace NBCore
