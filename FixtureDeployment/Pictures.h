#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>

#include <optional>

// Pictures made at run time for the demo deployment and the tests, so that no image file is kept.
namespace NBFixture::Pictures {

struct Frame {
    QColor color;
    // In hundredths of a second; none leaves the delay out of the file.
    std::optional<int> delay = 10;
};

// A PNG of one colour with a light circle, so that a face is recognisable.
QByteArray png(QSize size, QColor color);
// A JPEG whose EXIF orientation says "turn a quarter clockwise"; its stored pixels are the left half
// red and the right half blue.
QByteArray rotatedJPEG(QSize stored);
// A GIF of these frames; `loops` writes the NETSCAPE2.0 loop count.
QByteArray gif(QSize size, const QList<Frame>& frames, std::optional<int> loops = 0);
// An animated WebP of these frames (delays in hundredths of a second) with that loop count.
QByteArray webp(QSize size, const QList<Frame>& frames, int loops = 0);

} // namespace NBFixture::Pictures
