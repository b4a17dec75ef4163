#pragma once

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Nembra {

// Below about this many events or messages of a feed, another thread costs more than it saves.
constexpr qsizetype parallelGrain = 256;

// Runs `work(begin, end)` over consecutive ranges of [0, count), at most `grain` long and each beginning
// at a multiple of `grain`, so that a range's results can be kept at `begin / grain`, on idle threads of
// the global pool and on the calling thread, and returns once every range is done. A range is taken by
// whichever thread is free first, so the calling thread alone finishes the job when the pool is busy.
// `work` must only read what the ranges share. Every range is worked even when one throws; the first
// exception is then thrown again here.
void forEachRange(qsizetype count, qsizetype grain, const std::function<void(qsizetype begin, qsizetype end)>& work);

// Sorts `items` by `less`, a strict weak order, as std::sort does: runs of them are sorted side by side
// with forEachRange, then merged pairwise, each round side by side, so that only the last merge is the
// calling thread's alone.
template <typename T, typename Less>
void sortInRanges(std::vector<T>& items, Less less)
{
    const qsizetype count = qsizetype(items.size());
    qsizetype run = std::max<qsizetype>(32 * parallelGrain, count / 16 + 1);
    forEachRange(count, run, [&](qsizetype begin, qsizetype end) { std::sort(items.begin() + begin, items.begin() + end, less); });
    if (run >= count)
        return;
    std::vector<T> merged(items.size());
    for (; run < count; run *= 2) {
        const qsizetype pairs = (count + 2 * run - 1) / (2 * run);
        forEachRange(pairs, 1, [&](qsizetype first, qsizetype last) {
            for (qsizetype pair = first; pair < last; ++pair) {
                const qsizetype begin = pair * 2 * run;
                const qsizetype middle = std::min(begin + run, count);
                const qsizetype end = std::min(begin + 2 * run, count);
                std::merge(std::make_move_iterator(items.begin() + begin), std::make_move_iterator(items.begin() + middle),
                           std::make_move_iterator(items.begin() + middle), std::make_move_iterator(items.begin() + end),
                           merged.begin() + begin, less);
            }
        });
        items.swap(merged);
    }
}

// Gives each thread of the global pool room in its own malloc heap before the first large job: glibc
// grows a thread's heap a page at a time, each step an mprotect under the process's address-space lock,
// and a dozen threads decoding a first sync side by side spent a third of their time waiting there. The
// room is only reserved: no page of it is touched, so it costs no memory until it is used. Returns at
// once, the threads started and their heaps grown beside the caller; later calls do nothing.
void reservePoolHeaps();

// Work done beside the calling thread's own: on an idle thread of the global pool, or at once on the
// calling thread when none is idle. `wait` returns once it is done and throws what it threw; the
// destructor waits too.
class SideWork {
public:
    explicit SideWork(std::function<void()> work);
    ~SideWork();
    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;

    void wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Nembra
