#pragma once

#include <QByteArrayView>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace Nembra {

// GIF bytes in memory as giflib reads them: `DGifOpen(&input, readGIF, &error)`.
struct GIFInput {
    QByteArrayView bytes;
    qsizetype offset = 0;
};

inline int readGIF(GifFileType* file, GifByteType* target, int wanted)
{
    auto* input = static_cast<GIFInput*>(file->UserData);
    const qsizetype count = std::min<qsizetype>(wanted, input->bytes.size() - input->offset);
    std::memcpy(target, input->bytes.data() + input->offset, size_t(count));
    input->offset += count;
    return int(count);
}

} // namespace Nembra
