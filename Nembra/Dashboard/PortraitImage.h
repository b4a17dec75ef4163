#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>

namespace Nembra {

// A decoded avatar: a still picture or an animation, every frame at most 96 pixels on its longer side.
struct PortraitImage {
    // At least one.
    QList<QImage> frames;
    // The end of each frame in seconds from the start of one pass; empty for a still picture.
    QList<double> ends;
    // How many passes the animation plays; 0 plays without end.
    int loops = 0;
    // Where the animation's time counts from, so that every face of one picture shows the same frame.
    QDateTime start;

    bool animated() const { return frames.size() > 1; }
    // The frame to show `elapsed` seconds after `start`.
    qsizetype index(double elapsed) const;
};

} // namespace Nembra
