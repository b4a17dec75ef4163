/*
 * Picks the frame for an elapsed time: the last one once all passes are over, otherwise the first
 * whose end lies beyond the time within the pass.
 */
#include "Nembra/Dashboard/PortraitImage.h"

#include <cmath>

namespace Nembra {

qsizetype PortraitImage::index(double elapsed) const
{
    if (frames.size() < 2 || ends.isEmpty())
        return 0;
    const double total = ends.last();
    if (loops > 0 && elapsed >= total * loops)
        return frames.size() - 1;
    // With ends 0.1 and 0.3, 0.75 s leaves 0.15 and shows frame 1.
    const double within = std::fmod(elapsed, total);
    for (qsizetype i = 0; i < ends.size(); ++i) {
        if (within < ends.at(i))
            return std::min(i, frames.size() - 1);
    }
    return 0;
}

} // namespace Nembra
