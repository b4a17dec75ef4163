#pragma once

#include "NBCore/Models/AccountSession.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Nembra {

// The signed-in session as the workspace and the keychain keep it: the account and the dashboard's
// session cookie ("nb_dash_sess=<value>"), when the dashboard set one.
struct LoginSession {
    NBCore::AccountSession account;
    std::optional<QString> cookie;

    static LoginSession fromJSON(const NBCore::JSONObject& object);
    // The stored text of a session, or of a bare account as written before the cookie was kept. Throws
    // DecodeError (that of the account) when it is neither.
    static LoginSession fromStored(QByteArrayView text);
    NBCore::JSONObject toJSON() const;
};

} // namespace Nembra
