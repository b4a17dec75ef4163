#pragma once

#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

namespace Nembra {

// Below about this many events or messages of a feed, another thread costs more than it saves.
constexpr qsizetype parallelGrain = 256;

// Runs `work(begin, end)` over consecutive ranges of [0, count), at most `grain` long, on idle threads of
// the global pool and on the calling thread, and returns once every range is done. A range is taken by
// whichever thread is free first, so the calling thread alone finishes the job when the pool is busy.
// `work` must only read what the ranges share. Every range is worked even when one throws; the first
// exception is then thrown again here.
void forEachRange(qsizetype count, qsizetype grain, const std::function<void(qsizetype begin, qsizetype end)>& work);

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
