#pragma once

#include <QtGlobal>

#include <functional>

namespace Nembra {

// Runs `work(begin, end)` over consecutive ranges of [0, count), at most `grain` long, on idle threads of
// the global pool and on the calling thread, and returns once every range is done. A range is taken by
// whichever thread is free first, so the calling thread alone finishes the job when the pool is busy.
// `work` must only read what the ranges share. Every range is worked even when one throws; the first
// exception is then thrown again here.
// Below about this many events or messages of a feed, another thread costs more than it saves.
constexpr qsizetype parallelGrain = 256;

void forEachRange(qsizetype count, qsizetype grain, const std::function<void(qsizetype begin, qsizetype end)>& work);

} // namespace Nembra
