#include "FuzzInput.h"

#include "NBCore/JSON/Decoding.h"
#include "Nembra/Dashboard/LoginSession.h"

// The stored session decodes or fails with DecodeError; a decoded one writes back to an equal record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Nembra::LoginSession> session;
    try {
        session = NBCore::Decoding::parse<Nembra::LoginSession>(NBFuzz::bytes(data, size));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    const NBCore::JSONObject written = session->toJSON();
    if (!(Nembra::LoginSession::fromJSON(written).toJSON() == written))
        std::abort();
    (void)session->account.controller();
    return 0;
}
