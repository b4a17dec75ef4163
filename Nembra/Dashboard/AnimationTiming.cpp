/*
 * Reads frame delays and the loop count straight from GIF and WebP containers.
 * AnimationTiming::read picks the parser by the leading signature, and each parser fills one
 * AnimationTiming or gives nothing when the file can't be parsed or holds no frame.
 */
#include "Nembra/Dashboard/AnimationTiming.h"

#include "Nembra/Dashboard/GIFInput.h"

#include <webp/demux.h>

#include <cstring>

namespace Nembra {

namespace {

// Walks the records without decoding any pixels: a graphic control extension gives the delay of the
// image that follows it, an application extension NETSCAPE2.0 the loop count.
std::optional<AnimationTiming> gifTiming(QByteArrayView bytes)
{
    GIFInput input{bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&input, readGIF, &error);
    if (!file)
        return std::nullopt;
    AnimationTiming timing;
    // Holds the delay of the latest graphic control extension until the image it belongs to
    // arrives.
    std::optional<double> delay;
    bool netscape = false;
    bool ok = true;
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; ok && record != TERMINATE_RECORD_TYPE;) {
        if (DGifGetRecordType(file, &record) == GIF_ERROR) {
            ok = false;
            break;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            GifByteType* block = nullptr;
            int code = 0;
            ok = DGifGetImageDesc(file) != GIF_ERROR && DGifGetCode(file, &code, &block) != GIF_ERROR;
            // The compressed blocks must be read to their end, though unused, because the next
            // record starts after them.
            while (ok && block)
                ok = DGifGetCodeNext(file, &block) != GIF_ERROR;
            // An image with no extension of its own adds an empty delay. The reset keeps one
            // image's delay from passing to the next.
            timing.delays.append(delay);
            delay.reset();
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            ok = DGifGetExtension(file, &code, &block) != GIF_ERROR;
            bool first = true;
            while (ok && block) {
                // giflib puts a block's length in byte 0 and its data from byte 1. Delay bytes
                // 0x2C 0x01 are little-endian 300 hundredths of a second, so 3.0 s.
                const int length = block[0];
                if (code == GRAPHICS_EXT_FUNC_CODE && first && length >= 4)
                    delay = (block[2] | (block[3] << 8)) / 100.0;
                else if (code == APPLICATION_EXT_FUNC_CODE && first)
                    netscape = length == 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
                else if (code == APPLICATION_EXT_FUNC_CODE && netscape && length >= 3 && block[1] == 1)
                    timing.loops = block[2] | (block[3] << 8);
                first = false;
                ok = DGifGetExtensionNext(file, &block) != GIF_ERROR;
            }
            netscape = false;
        }
    }
    DGifCloseFile(file, &error);
    // One bad record discards the frames already read, so a damaged file never yields a partial
    // timing.
    if (!ok || timing.delays.isEmpty())
        return std::nullopt;
    return timing;
}

std::optional<AnimationTiming> webpTiming(QByteArrayView bytes)
{
    // The demuxer refers to these bytes without copying them, so they must stay valid until it is
    // deleted.
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return std::nullopt;
    AnimationTiming timing;
    timing.loops = int(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
    WebPIterator frame;
    // Frames count from 1. This call already delivers the first one, hence the do loop; a duration
    // of 40 ms is stored as 0.04.
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        do
            timing.delays.append(frame.duration / 1000.0);
        while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);
    if (timing.delays.isEmpty())
        return std::nullopt;
    return timing;
}

} // namespace

std::optional<AnimationTiming> AnimationTiming::read(QByteArrayView bytes)
{
    if (bytes.startsWith("GIF8"))
        return gifTiming(bytes);
    // The length test comes first because sliced() needs 12 bytes. Bytes 4 to 7 hold the RIFF size
    // and are not compared.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP")
        return webpTiming(bytes);
    return std::nullopt;
}

} // namespace Nembra
