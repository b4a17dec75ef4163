// The frames of an animated GIF as our decoder composes and shrinks them, against Qt's own reader.
#include "Nembra/Dashboard/GIFFrames.h"
#include "tests/Support/TestSupport.h"

#include <QBuffer>
#include <QImageReader>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <vector>

using Nembra::gifFrames;

namespace {

// One frame to be written; the tables fill it by position, so the order of the fields matters. The
// defaults describe an opaque, non-interlaced frame with no disposal asked for.
struct Frame {
    QRect area;
    int disposal = DISPOSAL_UNSPECIFIED;
    bool transparent = false;
    bool interlaced = false;
};

// Output callback for giflib: UserData is the pointer handed to EGifOpen, here the byte array
// being filled. Returning the full length reports success, as giflib takes a smaller count for a
// write error.
int writeGIF(GifFileType* file, const GifByteType* bytes, int length)
{
    static_cast<QByteArray*>(file->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

// Four colours, the last one transparent where a frame says so; each frame draws stripes that differ
// from frame to frame, with holes of the transparent colour.
QByteArray gif(QSize size, const QList<Frame>& frames)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes, writeGIF, &error);
    // Exactly four entries, because GifMakeMapObject accepts powers of two and returns null for
    // other counts.
    const GifColorType colors[4] = {{220, 40, 40}, {40, 180, 60}, {40, 60, 220}, {250, 250, 250}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Selects the GIF89a header, which graphics control extensions belong to; it has to come
    // before the screen descriptor, since that call writes the header.
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, size.width(), size.height(), 2, 3, map);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames.at(i);
        // A delay of 5 hundredths of a second; colour 3 is see-through when the frame asks for it
        // and an ordinary near-white otherwise.
        GraphicsControlBlock control{frame.disposal, false, 5, frame.transparent ? 3 : NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A graphics control extension applies to the image that follows it, so it must be written
        // before the descriptor.
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        const QRect& area = frame.area;
        EGifPutImageDesc(file, area.x(), area.y(), area.width(), area.height(), frame.interlaced, nullptr);
        std::vector<GifPixelType> rows(size_t(area.width()) * size_t(area.height()));
        // Colour 3 falls where x + y is a multiple of 5, as at (4, 1). Elsewhere the frame number
        // shifts the stripes: (4, 0) gets (1 + 0 + 0) % 3 = 1 in frame 0 and 2 in frame 1, so
        // showing the wrong frame changes pixels.
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                rows[size_t(y * area.width() + x)] = GifPixelType((x + y) % 5 == 0 ? 3 : (x / 3 + y + int(i)) % 3);
        // giflib writes lines in the order they are given; y picks the source row here and sets no
        // position in the file.
        const auto put = [&](int y) { EGifPutLine(file, rows.data() + size_t(y * area.width()), area.width()); };
        if (frame.interlaced) {
            // The four passes of an interlaced GIF. For 17 rows they are 0, 8, 16, then 4, 12,
            // then 2, 6, 10, 14, then the odd rows: 3 + 2 + 4 + 8 = 17, so each row is written
            // once.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < area.height(); y += step)
                    put(y);
        } else {
            for (int y = 0; y < area.height(); ++y)
                put(y);
        }
    }
    // Closing writes the trailer and releases the file object. The colour map is freed separately
    // because the screen descriptor took its own copy.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return bytes;
}

// Reads until Qt returns a null image. The conversion matters because QImage's comparison treats
// images of different formats as unequal even when their pixels look the same.
QList<QImage> qtFrames(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QList<QImage> frames;
    for (QImage image = reader.read(); !image.isNull(); image = reader.read())
        frames.append(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return frames;
}

} // namespace

// The size asked for equals the size of the picture, so no shrinking takes part and pixels can be
// compared exactly with Qt's.
TEST(GIFFrames, ComposeAsQtDoesAtFullSize)
{
    NBTest::ensureCoreApplication();
    const QSize size(30, 20);
    const struct {
        const char* name;
        QList<Frame> frames;
    } cases[] = {
        {"whole frames", {{QRect(0, 0, 30, 20)}, {QRect(0, 0, 30, 20)}, {QRect(0, 0, 30, 20)}}},
        {"smaller frames with holes kept", {{QRect(0, 0, 30, 20)}, {QRect(5, 4, 12, 9), DISPOSE_DO_NOT, true},
                                             {QRect(10, 6, 20, 14), DISPOSE_DO_NOT, true}}},
        {"the previous picture restored", {{QRect(0, 0, 30, 20)}, {QRect(3, 3, 10, 10), DISPOSE_PREVIOUS},
                                            {QRect(12, 2, 8, 16), DISPOSE_DO_NOT, true}}},
        {"interlaced", {{QRect(0, 0, 30, 20), DISPOSAL_UNSPECIFIED, false, true},
                        {QRect(4, 1, 21, 17), DISPOSE_DO_NOT, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = gif(size, c.frames);
        const std::optional<QList<QImage>> ours = gifFrames(bytes, size);
        const QList<QImage> theirs = qtFrames(bytes);
        ASSERT_TRUE(ours);
        // Both lists are checked against the number of frames written, which also protects the
        // indexing below.
        ASSERT_EQ(ours->size(), c.frames.size());
        ASSERT_EQ(theirs.size(), c.frames.size());
        for (qsizetype i = 0; i < ours->size(); ++i)
            EXPECT_EQ(ours->at(i), theirs.at(i)) << "frame " << i;
    }
}

TEST(GIFFrames, ClearedAreasTurnTransparentAndShrinkingAverages)
{
    NBTest::ensureCoreApplication();
    // The second frame is cleared after it shows: the third sees the first through its holes.
    const QByteArray bytes = gif(QSize(40, 40), {{QRect(0, 0, 40, 40)}, {QRect(0, 0, 20, 20), DISPOSE_BACKGROUND},
                                                 {QRect(20, 20, 20, 20), DISPOSE_DO_NOT, true}});
    const std::optional<QList<QImage>> full = gifFrames(bytes, QSize(40, 40));
    ASSERT_TRUE(full && full->size() == 3);
    // (5, 5) lies in the second frame's cleared 20 × 20 corner, and the third frame starts at (20,
    // 20), so nothing has covered it again.
    EXPECT_EQ(qAlpha(full->at(2).pixel(5, 5)), 0);
    // Within the third frame this is (5, 5), where 5 + 5 is a multiple of 5 and so a hole. The
    // first frame is opaque, so its own colour 3 shows through.
    EXPECT_EQ(full->at(2).pixel(25, 25), full->at(0).pixel(25, 25)) << "a hole shows the first frame";

    // At a quarter of the side each pixel is the mean of the 4 × 4 it covers.
    const std::optional<QList<QImage>> small = gifFrames(bytes, QSize(10, 10));
    ASSERT_TRUE(small && small->size() == 3);
    // One point for each kind of area: (0, 0) is cleared, (3, 7) covers x 12–15 and y 28–31 where
    // only the first frame drew, and (9, 9) lies inside the third frame.
    for (const QPoint at : {QPoint(0, 0), QPoint(3, 7), QPoint(9, 9)}) {
        int sums[4] = {};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const QRgb pixel = full->at(2).pixel(at.x() * 4 + x, at.y() * 4 + y);
                const int channels[4] = {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)};
                for (int k = 0; k < 4; ++k)
                    sums[k] += channels[k];
            }
        const QRgb pixel = small->at(2).pixel(at);
        // A difference of 1 is allowed for rounding: the integer division below turns a sum of
        // 1000 into 62, where the exact mean is 62.5.
        const int channels[4] = {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(channels[k], sums[k] / 16, 1) << at.x() << "," << at.y() << " channel " << k;
    }
}

TEST(GIFFrames, BrokenFilesGiveNothing)
{
    NBTest::ensureCoreApplication();
    const QByteArray good = gif(QSize(16, 16), {{QRect(0, 0, 16, 16)}, {QRect(0, 0, 16, 16)}});
    // The second frame starts at 8 and is 16 wide, so it reaches 24 in a picture of 16.
    QByteArray outside = gif(QSize(16, 16), {{QRect(0, 0, 16, 16)}, {QRect(8, 8, 16, 16)}});
    // The descriptor is ten bytes: the comma, four 16-bit numbers and a flag byte, which is why
    // the code size sits at + 10. GIF codes have at most 12 bits, and a code size of 12 would make
    // the very first ones 13 bits wide.
    QByteArray badCode = good;
    // The first frame's LZW code size, the byte after its descriptor.
    badCode[badCode.indexOf(",") + 10] = 12;
    // The size is part of each row because one of them uses an intact file and fails only for
    // asking more pixels than the picture has.
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), QSize(16, 16)},
        {"a frame outside the picture", outside, QSize(16, 16)},
        {"an impossible code size", badCode, QSize(16, 16)},
        {"larger than the picture", good, QSize(32, 32)},
        // Declares 26,400 × 25,185 pixels.
        {"a vast picture", QByteArray("GIF89a garbage"), QSize(16, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(gifFrames(c.bytes, c.size));
    }
    // The unaltered file is accepted at its own size, which ties the failures above to what each
    // row changed.
    EXPECT_TRUE(gifFrames(good, QSize(16, 16)));
}
