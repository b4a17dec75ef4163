// SVG bytes from a server: the reference check never crashes, and never calls a document with a DTD
// self-contained (a DTD may declare entities that name local files).
#include "Nembra/Library/PreviewText.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = NBFuzz::bytes(data, size).toByteArray();
    if (Nembra::PreviewText::selfContainedSVG(bytes) && bytes.contains("<!DOCTYPE"))
        std::abort();
    return 0;
}
