// GIF and WebP containers from a server: their timing is read or refused, never past the bytes.
#include "Nembra/Dashboard/AnimationTiming.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Nembra::AnimationTiming::read(NBFuzz::bytes(data, size));
    return 0;
}
