/*
 * Converts a signed-in session to and from JSON, and reads stored text in either of two shapes:
 * the object that toJSON writes, or an account on its own.
 */
#include "Nembra/Dashboard/LoginSession.h"

#include "NBCore/JSON/Decoding.h"

namespace Nembra {

LoginSession LoginSession::fromJSON(const NBCore::JSONObject& object)
{
    return LoginSession{
        NBCore::Decoding::required<NBCore::AccountSession>(object, u"account"),
        NBCore::Decoding::optional<QString>(object, u"cookie"),
    };
}

LoginSession LoginSession::fromStored(QByteArrayView text)
{
    try {
        return NBCore::Decoding::parse<LoginSession>(text);
    } catch (const NBCore::DecodeError&) {
        // Items written before the dashboard cookie was kept hold the bare account.
    }
    // This parse stands outside the try, so its DecodeError reaches the caller.
    return LoginSession{NBCore::Decoding::parse<NBCore::AccountSession>(text), std::nullopt};
}

NBCore::JSONObject LoginSession::toJSON() const
{
    NBCore::JSONObject object{{QStringLiteral("account"), account.toJSON()}};
    NBCore::Encoding::putOptional(object, QStringLiteral("cookie"), cookie);
    return object;
}

} // namespace Nembra
