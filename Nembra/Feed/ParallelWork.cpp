#include "Nembra/Feed/ParallelWork.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace Nembra {

namespace {

struct SharedRanges {
    SharedRanges(qsizetype count, qsizetype grain, qsizetype ranges, const std::function<void(qsizetype, qsizetype)>& work)
        : count(count), grain(grain), ranges(ranges), work(work)
    {
    }

    qsizetype count;
    qsizetype grain;
    qsizetype ranges;
    const std::function<void(qsizetype, qsizetype)>& work;
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    qsizetype done = 0;
    std::exception_ptr failure;

    // Takes ranges until none is left. Once the last range is done nothing here touches `work` again,
    // so a helper that wakes late finds nothing to take and never waits to be waited for.
    void drain()
    {
        for (;;) {
            const qsizetype begin = next.fetch_add(grain);
            if (begin >= count)
                return;
            std::exception_ptr thrown;
            try {
                work(begin, std::min(begin + grain, count));
            } catch (...) {
                thrown = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            if (thrown && !failure)
                failure = thrown;
            if (++done == ranges)
                finished.notify_all();
        }
    }
};

// Blocks of a size glibc serves from the thread's own heap, once the threshold for mapping a block
// apart is above it; freed together they return to the heap's top, which keeps the room.
constexpr std::size_t reservedBlock = 1024 * 1024;
constexpr int reservedBlocks = 4;

// Called through a volatile pointer: the compiler may drop a malloc whose block is only freed.
void* (*const volatile allocateBlock)(std::size_t) = std::malloc;

void reserveThisThreadsHeap()
{
    void* blocks[reservedBlocks];
    for (void*& block : blocks)
        block = allocateBlock(reservedBlock);
    for (void* block : blocks)
        std::free(block);
}

} // namespace

void reservePoolHeaps()
{
#ifdef __GLIBC__
    static std::once_flag reserved;
    // Starting the pool's threads takes about a millisecond: one of them starts the others, so that the
    // caller (the GUI thread at start) does not wait for it.
    std::call_once(reserved, [] {
        QThreadPool::globalInstance()->tryStart([] {
            // A block mapped apart and freed raises glibc's threshold for mapping blocks apart above its
            // size, as the first large reply would, so that the blocks below come from the threads' heaps.
            std::free(allocateBlock(reservedBlock + 64 * 1024));
            struct Gate {
                std::mutex mutex;
                std::condition_variable opened;
                bool open = false;
            };
            auto gate = std::make_shared<Gate>();
            QThreadPool* pool = QThreadPool::globalInstance();
            // Each task holds its thread until all are started, so that every thread gets one.
            for (int i = 1; i < pool->maxThreadCount() && pool->tryStart([gate] {
                                std::unique_lock lock(gate->mutex);
                                gate->opened.wait(lock, [&] { return gate->open; });
                                lock.unlock();
                                reserveThisThreadsHeap();
                            });
                 ++i) {
            }
            {
                const std::lock_guard lock(gate->mutex);
                gate->open = true;
                gate->opened.notify_all();
            }
            reserveThisThreadsHeap();
        });
    });
#endif
}

void forEachRange(qsizetype count, qsizetype grain, const std::function<void(qsizetype, qsizetype)>& work)
{
    grain = std::max<qsizetype>(grain, 1);
    if (count <= grain) {
        if (count > 0)
            work(0, count);
        return;
    }
    const qsizetype ranges = (count + grain - 1) / grain;
    auto shared = std::make_shared<SharedRanges>(count, grain, ranges, work);
    QThreadPool* pool = QThreadPool::globalInstance();
    const qsizetype helpers = std::min<qsizetype>(ranges - 1, pool->maxThreadCount());
    // Only a thread that is free now is asked: the calling thread does whatever is left, so the work
    // finishes even when every thread of the pool is itself waiting here.
    for (qsizetype i = 0; i < helpers && pool->tryStart([shared] { shared->drain(); }); ++i) {
    }
    shared->drain();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == ranges; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

struct SideWork::State {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;

    void run()
    {
        std::exception_ptr thrown;
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        failure = thrown;
        done = true;
        finished.notify_all();
    }

    void join()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
};

SideWork::SideWork(std::function<void()> work) : m_state(std::make_shared<State>())
{
    m_state->work = std::move(work);
    if (!QThreadPool::globalInstance()->tryStart([state = m_state] { state->run(); }))
        m_state->run();
}

SideWork::~SideWork()
{
    m_state->join();
}

void SideWork::wait()
{
    m_state->join();
    if (m_state->failure)
        std::rethrow_exception(std::exchange(m_state->failure, nullptr));
}

} // namespace Nembra
