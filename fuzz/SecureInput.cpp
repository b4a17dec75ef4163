#include "FuzzInput.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/SecureInput/SecureInputEnvelope.h"
#include "NBCore/SecureInput/SecureInputMarker.h"
#include "NBCore/SecureInput/SecureInputTicket.h"

#include <cstdlib>

// The readers of what a Manager or the controller sends for secure input: a marker's id is always 32
// lower-case hex digits, a key either imports or is refused, and a ticket decodes, checks and shows
// its texts without crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(NBFuzz::bytes(data, size));
    if (const std::optional<NBCore::SecureInputMarker> marker = NBCore::SecureInputMarker::read(text)) {
        if (marker->id.size() != 32)
            std::abort();
        for (QChar c : marker->id)
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
                std::abort();
    }
    try {
        NBCore::SecureInputEnvelope::rsaKey(text);
    } catch (const NBCore::APIError&) {
    }
    if (const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size)) {
        try {
            const auto ticket = NBCore::Decoding::decode<NBCore::SecureInputTicket>(*value);
            (void)ticket.title();
            (void)ticket.description();
            (void)ticket.receipt();
            (void)ticket.canEnter();
            ticket.check(ticket.id, ticket.recipient);
        } catch (const NBCore::NBError&) {
        }
    }
    return 0;
}
