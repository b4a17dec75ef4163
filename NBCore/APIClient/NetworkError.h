#pragma once

#include "NBCore/Errors/NBError.h"

namespace NBCore {

// A request that got no usable HTTP reply: no connection, a time-out, a refused certificate, a reply
// cut short. The transport's own error, in words the user can act on.
class NetworkError : public NBError {
public:
    enum class Kind {
        Unreachable,       // the host was not found or refused the connection
        TimedOut,          // the server stayed silent past the idle limit, or the request outlasted its limit
        ConnectionLost,    // the connection closed before the reply was complete
        UntrustedServer,   // the TLS handshake failed or the certificate was refused
        Cancelled,         // the request was stopped on our side
        Other,
    };

    explicit NetworkError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

} // namespace NBCore
