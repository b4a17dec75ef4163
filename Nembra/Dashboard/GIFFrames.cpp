/*
 * Decodes a GIF held in memory into one scaled-down picture per frame. giflib walks the records
 * and hands over the raw data blocks, while Decompressor turns those into colour indices. Each
 * frame is painted over a canvas that lives through the whole loop, shrunk to the wanted size, and
 * only then disposed of as its control block asks, so frames must be handled in file order. The
 * result is all or nothing: an error in a late frame also discards the earlier ones.
 */
#include "Nembra/Dashboard/GIFFrames.h"

#include "Nembra/Dashboard/GIFInput.h"

#include <QScopeGuard>

#include <array>
#include <vector>

namespace Nembra {

namespace {

// The canvas holds unpremultiplied colours; a pixel of alpha 0 is transparent.
using Canvas = std::vector<QRgb>;
// Counted in pixels of 4 bytes, so a canvas takes up to 64 MB, and `saved` can take as much again.
// 4000 × 4000 is just allowed.
constexpr qint64 canvasLimit = 16'000'000;

// The colour indices of one frame from its LZW data, fed block by block. A code stands for an earlier
// code's string and one index more, and that string was already written to the frame: each code is
// one copy from there. giflib walks every string's chain of codes instead, most of the time on runs.
class Decompressor {
public:
    // `out` must already have the frame's pixel count as its size and must outlive this object. A
    // minimum size of 2 to 11 keeps the codes within 12 bits.
    Decompressor(int minimumSize, std::vector<GifPixelType>& out) : m_minimum(minimumSize), m_out(out) { reset(); }

    // False on a code that the table does not hold yet.
    bool feed(const GifByteType* data, int length)
    {
        for (int i = 0; i < length && !m_ended; ++i) {
            m_bits |= quint32(data[i]) << m_count;
            m_count += 8;
            while (m_count >= m_size && !m_ended) {
                // Codes are packed from the lowest bit up and may cross bytes and blocks, so the
                // rest stays in m_bits. With 3-bit codes, the byte 0x8C gives 4, then 1, and
                // leaves two bits waiting for the next byte.
                const int code = int(m_bits & ((1u << m_size) - 1));
                m_bits >>= m_size;
                m_count -= m_size;
                if (!take(code))
                    return false;
            }
        }
        return true;
    }

private:
    // The number of codes that 12 bits, the widest code of a GIF, can tell apart.
    static constexpr int tableSize = 4096;

    void reset()
    {
        // The two codes after the plain indices mean clear and end: for a minimum size of 2 these
        // are 4 and 5, codes start at 3 bits and the first free entry is 6. Old table entries may
        // stay, since codes from m_next on are not looked up.
        m_size = m_minimum + 1;
        m_next = (1 << m_minimum) + 2;
        m_previous = -1;
    }

    // Handles one code: writes its string to the frame, then adds a table entry. Example with a
    // minimum size of 2: code 1 writes one pixel; code 6, not in the table yet, writes two more;
    // code 7, again new, writes three. Three codes have filled six pixels with index 1.
    bool take(int code)
    {
        const int clear = 1 << m_minimum;
        if (code == clear) {
            reset();
            return true;
        }
        if (code == clear + 1) {
            m_ended = true;
            return true;
        }
        const size_t start = m_written;
        // The first code after a reset has no previous string to extend, so it must be a plain
        // index and adds no entry.
        if (m_previous < 0) {
            if (code > clear)
                return false;
            put(GifPixelType(code));
            m_previous = code;
            m_previousStart = start;
            m_previousLength = 1;
            return true;
        }
        // A code equal to m_next is valid, because this very step adds it, but only while the
        // table has room.
        if (code > m_next || (code == m_next && m_next >= tableSize))
            return false;
        size_t length = 1;
        if (code < clear) {
            put(GifPixelType(code));
        } else if (code < m_next) {
            length = m_length[size_t(code)];
            copy(m_start[size_t(code)], length);
        } else {
            // Not in the table yet: the previous string and its own first index.
            length = m_previousLength + 1;
            copy(m_previousStart, m_previousLength);
            // Once the frame is full, the previous string may start at its very end, where there
            // is no index to read.
            if (m_previousStart < m_out.size())
                put(m_out[m_previousStart]);
        }
        // A full table stays as it is, and codes keep using its entries until a clear code
        // arrives.
        if (m_next < tableSize) {
            // The previous string and this one's first index, which follows it in the frame.
            m_start[size_t(m_next)] = m_previousStart;
            m_length[size_t(m_next)] = m_previousLength + 1;
            ++m_next;
            // The next code may now need one more bit: when m_next reaches 8, codes grow from 3 to
            // 4 bits. At 12 bits the width stays.
            if (m_next == (1 << m_size) && m_size < 12)
                ++m_size;
        }
        m_previous = code;
        m_previousStart = start;
        m_previousLength = length;
        return true;
    }

    // A frame whose data runs past its pixels keeps only those.
    void put(GifPixelType index)
    {
        if (m_written < m_out.size())
            m_out[m_written++] = index;
    }
    void copy(size_t from, size_t length)
    {
        // The source ends at or before m_written, so the ranges do not overlap and memcpy will do.
        // A recorded length can run past the written pixels only when the frame is full, and then
        // the count is 0.
        const size_t count = std::min(length, m_out.size() - m_written);
        std::memcpy(m_out.data() + m_written, m_out.data() + from, count);
        m_written += count;
    }

    const int m_minimum;
    std::vector<GifPixelType>& m_out;
    size_t m_written = 0;
    quint32 m_bits = 0;
    int m_count = 0;
    int m_size = 0;
    int m_next = 0;
    // The last code, or -1 right after a reset.
    int m_previous = -1;
    size_t m_previousStart = 0;
    size_t m_previousLength = 0;
    bool m_ended = false;
    // Where each code's string starts in the frame and how long it is; valid for codes from the
    // clear code + 2 up to m_next.
    std::array<size_t, tableSize> m_start{};
    std::array<size_t, tableSize> m_length{};
};

// Each pixel of `size` is the average of the canvas pixels it covers, weighted by their alpha.
QImage shrink(const Canvas& canvas, int width, int height, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<int> columns(size_t(size.width()) + 1);
    // The borders between the source columns, computed once for all rows. A width of 5 shrunk to 2
    // gives 0, 2, 5: the first pixel covers columns 0 and 1, the second 2 to 4.
    for (int x = 0; x <= size.width(); ++x)
        columns[size_t(x)] = int(qint64(x) * width / size.width());
    for (int y = 0; y < size.height(); ++y) {
        const int top = int(qint64(y) * height / size.height());
        const int bottom = std::max(top + 1, int(qint64(y + 1) * height / size.height()));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int left = columns[size_t(x)];
            const int right = std::max(left + 1, columns[size_t(x) + 1]);
            // Over a large canvas the weighted sums outgrow 32 bits: one pixel alone adds up to
            // 255 × 255.
            quint64 alpha = 0;
            quint64 red = 0;
            quint64 green = 0;
            quint64 blue = 0;
            for (int sy = top; sy < bottom; ++sy) {
                const QRgb* row = canvas.data() + size_t(sy) * size_t(width);
                for (int sx = left; sx < right; ++sx) {
                    const QRgb pixel = row[sx];
                    const quint32 a = qAlpha(pixel);
                    alpha += a;
                    red += qRed(pixel) * a;
                    green += qGreen(pixel) * a;
                    blue += qBlue(pixel) * a;
                }
            }
            const quint64 count = quint64(bottom - top) * quint64(right - left);
            // Dividing the colours by the pixel count, not by the summed alpha, gives the
            // premultiplied values the image format wants. One opaque red and one transparent
            // pixel give red 65025 / 255 / 2 = 127 and alpha 127.
            out[x] = qRgba(int(red / 255 / count), int(green / 255 / count), int(blue / 255 / count), int(alpha / count));
        }
    }
    return image;
}

} // namespace

// Gives none unless `size` is non-empty and no larger than the GIF's own canvas, because shrink()
// only reduces.
std::optional<QList<QImage>> gifFrames(QByteArrayView bytes, QSize size)
{
    GIFInput input{bytes};
    int error = 0;
    // giflib keeps the pointer to `input` and reads through it during the whole loop, so `input`
    // must outlive `file`.
    GifFileType* file = DGifOpen(&input, readGIF, &error);
    if (!file)
        return std::nullopt;
    const auto closed = qScopeGuard([&] { DGifCloseFile(file, &error); });
    const int width = file->SWidth;
    const int height = file->SHeight;
    // A few bytes may declare a vast picture: its canvas is not made.
    if (width <= 0 || height <= 0 || qint64(width) * height > canvasLimit || size.isEmpty() || size.width() > width ||
        size.height() > height)
        return std::nullopt;

    Canvas canvas(size_t(width) * size_t(height), 0);
    Canvas saved;
    std::vector<GifPixelType> indices;
    QList<QImage> frames;
    const GraphicsControlBlock none{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GraphicsControlBlock control = none;
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE;) {
        // Data that breaks off before the terminator fails here, even when whole frames came
        // before.
        if (DGifGetRecordType(file, &record) == GIF_ERROR)
            return std::nullopt;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file, &code, &block) == GIF_ERROR)
                return std::nullopt;
            // The first byte of a block is its length; a graphics control block needs four bytes
            // after it. Its values are kept for the next image.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            // The remaining blocks are read up to the terminator, which sets `block` to null;
            // otherwise the next record would start in the middle of this one.
            while (block)
                if (DGifGetExtensionNext(file, &block) == GIF_ERROR)
                    return std::nullopt;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(file) == GIF_ERROR)
            return std::nullopt;
        const GifImageDesc& area = file->Image;
        // With the frame inside the canvas, the drawing and clearing below need no clipping.
        if (area.Left < 0 || area.Top < 0 || area.Width <= 0 || area.Height <= 0 || area.Left > width - area.Width ||
            area.Top > height - area.Height)
            return std::nullopt;
        const ColorMapObject* map = area.ColorMap ? area.ColorMap : file->SColorMap;
        if (!map)
            return std::nullopt;
        // Indices past the colour table, and the transparent one, leave the canvas as it is.
        std::array<QRgb, 256> palette{};
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
            palette[size_t(i)] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        if (control.TransparentColor >= 0 && control.TransparentColor < 256)
            palette[size_t(control.TransparentColor)] = 0;
        // The copy must be taken before this frame is drawn, since it is what the canvas returns
        // to afterwards.
        if (control.DisposalMode == DISPOSE_PREVIOUS)
            saved = canvas;

        // giflib has just read the frame's LZW code size, the byte before the data, through readGIF.
        if (input.offset < 1 || bytes[input.offset - 1] < 2 || bytes[input.offset - 1] > 11)
            return std::nullopt;
        // Pixels that the data does not reach keep index 0.
        indices.assign(size_t(area.Width) * size_t(area.Height), 0);
        Decompressor decompressor(bytes[input.offset - 1], indices);
        int code = 0;
        GifByteType* block = nullptr;
        // Fetches the raw blocks, which bypasses giflib's own decompression; reading them to the
        // end also brings the file to the next record.
        if (DGifGetCode(file, &code, &block) == GIF_ERROR)
            return std::nullopt;
        while (block) {
            if (!decompressor.feed(block + 1, block[0]) || DGifGetCodeNext(file, &block) == GIF_ERROR)
                return std::nullopt;
        }
        const auto draw = [&](int row, const GifPixelType* from) {
            QRgb* target = canvas.data() + size_t(area.Top + row) * size_t(width) + size_t(area.Left);
            for (int x = 0; x < area.Width; ++x)
                if (const QRgb color = palette[from[x]]; qAlpha(color) != 0)
                    target[x] = color;
        };
        const GifPixelType* from = indices.data();
        // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9; `from` moves on by one row each time.
        if (area.Interlace) {
            static constexpr int starts[] = {0, 4, 2, 1};
            static constexpr int steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = starts[pass]; row < area.Height; row += steps[pass], from += area.Width)
                    draw(row, from);
        } else {
            for (int row = 0; row < area.Height; ++row, from += area.Width)
                draw(row, from);
        }
        // The picture is taken before the disposal, which only prepares the canvas for the next
        // frame.
        frames.append(shrink(canvas, width, height, size));

        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int row = 0; row < area.Height; ++row) {
                QRgb* target = canvas.data() + size_t(area.Top + row) * size_t(width) + size_t(area.Left);
                // Disposal to the background makes the frame's area transparent; the file's
                // background colour is not used.
                std::fill(target, target + area.Width, 0);
            }
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            // A swap avoids copying the canvas back; what `saved` then holds is overwritten before
            // its next use.
            canvas.swap(saved);
        }
        // A control block applies to one image only, so a following image without its own starts
        // from the defaults.
        control = none;
    }
    if (frames.isEmpty())
        return std::nullopt;
    return frames;
}

} // namespace Nembra
