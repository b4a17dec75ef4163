#include "FuzzInput.h"

#include <cstdint>
#include <cstdlib>

// Whatever parses reads as Qt's parser reads the same text, and writes back to text that parses to an
// equal value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size);
    if (!value)
        return 0;
    const QByteArray written = value->serialize();
    if (!(NBCore::JSONValue::parse(written) == *value))
        std::abort();
    (void)value->serializePretty();
    return 0;
}
