#include "FuzzInput.h"

#include "Nembra/Dashboard/LoginSession.h"

// The stored session, or a bare stored account, decodes or fails with DecodeError; a decoded one writes back
// to a record that reads again as the same session.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Nembra::LoginSession> session;
    try {
        session = Nembra::LoginSession::fromStored(NBFuzz::bytes(data, size));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    const NBCore::JSONObject written = session->toJSON();
    if (!(Nembra::LoginSession::fromStored(NBCore::JSONValue(written).serialize()).toJSON() == written))
        std::abort();
    return 0;
}
