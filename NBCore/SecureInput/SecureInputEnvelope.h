#pragma once

#include <QString>

namespace NBCore {

// A credential sealed for the controller; each field is base64 text, sent unchanged.
struct SecureInputEnvelope {
    QString iv;
    QString ciphertext;
    QString wrappedKey;

    bool operator==(const SecureInputEnvelope&) const = default;
};

} // namespace NBCore
