#pragma once

#include <QDateTime>

namespace NBCore {

// Wall-clock time in milliseconds since 1970-01-01 UTC, the unit of protocol times.
inline double currentTimeMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

} // namespace NBCore
