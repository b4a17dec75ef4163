#include "Nembra/Feed/ParallelWork.h"

#include <QMutex>
#include <QRunnable>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace Nembra {

namespace {

struct SharedRanges {
    qsizetype count;
    qsizetype grain;
    const std::function<void(qsizetype, qsizetype)>& work;
    std::atomic<qsizetype> next{0};
    QMutex mutex;
    QWaitCondition finished;
    int running = 0;
    std::exception_ptr failure;

    // Takes ranges until none is left.
    void drain()
    {
        for (;;) {
            const qsizetype begin = next.fetch_add(grain);
            if (begin >= count)
                return;
            try {
                work(begin, std::min(begin + grain, count));
            } catch (...) {
                const QMutexLocker lock(&mutex);
                if (!failure)
                    failure = std::current_exception();
                // The others stop after their current range.
                next.store(count);
            }
        }
    }
};

} // namespace

void forEachRange(qsizetype count, qsizetype grain, const std::function<void(qsizetype, qsizetype)>& work)
{
    grain = std::max<qsizetype>(grain, 1);
    if (count <= grain) {
        if (count > 0)
            work(0, count);
        return;
    }
    auto shared = std::make_shared<SharedRanges>(count, grain, work);
    QThreadPool* pool = QThreadPool::globalInstance();
    const qsizetype helpers = std::min<qsizetype>((count + grain - 1) / grain - 1, pool->maxThreadCount());
    for (qsizetype i = 0; i < helpers; ++i) {
        {
            const QMutexLocker lock(&shared->mutex);
            ++shared->running;
        }
        // Only a thread that is free now helps: waiting below for a helper that has not started could
        // wait for ever when the pool's threads themselves build feeds.
        const bool started = pool->tryStart([shared] {
            shared->drain();
            const QMutexLocker lock(&shared->mutex);
            if (--shared->running == 0)
                shared->finished.wakeAll();
        });
        if (!started) {
            const QMutexLocker lock(&shared->mutex);
            --shared->running;
            break;
        }
    }
    shared->drain();
    const QMutexLocker lock(&shared->mutex);
    while (shared->running > 0)
        shared->finished.wait(&shared->mutex);
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

} // namespace Nembra
