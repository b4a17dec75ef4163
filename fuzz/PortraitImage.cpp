// Picture bytes from a server: decoding yields a small picture or none, and never more frames or
// larger frames than its limits allow.
#include "Nembra/Dashboard/Portrait.h"
#include "fuzz/FuzzInput.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    const std::optional<Nembra::PortraitImage> image = Nembra::Portrait::thumbnail(NBFuzz::bytes(data, size));
    if (!image)
        return 0;
    if (image->frames.isEmpty() || image->frames.size() > 120
        || (image->frames.size() > 1 && image->ends.size() != image->frames.size()))
        std::abort();
    for (const QImage& frame : image->frames) {
        if (frame.width() > 96 || frame.height() > 96)
            std::abort();
    }
    return 0;
}
