#include "NBCore/APIClient/APIError.h"
#include "NBCore/Models/ServerAddress.h"

#include <cstdint>
#include <cstdlib>

// Any accepted address composes a URL that Qt can read back, and pairing entries never throw.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)NBCore::ServerAddress::scannedEntry(text);
    try {
        const NBCore::ServerAddress address(text);
        if (!address.url({QStringLiteral("a b"), QStringLiteral("!x:y")}, {{QStringLiteral("k"), text}}).isValid())
            std::abort();
    } catch (const NBCore::APIError&) {
    }
    return 0;
}
