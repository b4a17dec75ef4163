#pragma once

#include <QtGlobal>

#include <functional>

namespace NBCore {

// Calls `work(begin, end)` over ranges that together cover [0, count) once each, and returns when all are
// done; ranges may run side by side, in any order.
using RangeRunner = std::function<void(qsizetype count, const std::function<void(qsizetype begin, qsizetype end)>& work)>;

} // namespace NBCore
