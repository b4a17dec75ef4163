#pragma once

#include <QByteArrayView>
#include <QList>

#include <optional>

namespace Nembra {

// The timing that a GIF or WebP animation stores: Qt's readers report other values (a GIF delay of 0
// as 100 ms, the loop count less one), so the containers are read here directly.
struct AnimationTiming {
    // Seconds per frame, in order; a frame that stores no delay has none.
    QList<std::optional<double>> delays;
    // The stored loop count; 0 plays without end.
    int loops = 0;

    // Absent when the bytes are neither a readable GIF nor a readable animated WebP.
    static std::optional<AnimationTiming> read(QByteArrayView bytes);
};

} // namespace Nembra
