#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/JSONValue.h"

#include <cstdint>
#include <cstdlib>

// Whatever parses must write back to text that parses to an equal value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NBCore::JSONValue value;
    try {
        value = NBCore::JSONValue::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    const QByteArray written = value.serialize();
    if (!(NBCore::JSONValue::parse(written) == value))
        std::abort();
    (void)value.serializePretty();
    return 0;
}
