#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/ServerAddress.h"
#include "NBCore/SecureInput/SecureInputEnvelope.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace NBCore {

// The API hosts of the credential providers whose endpoints are fixed; a setting of the client.
struct SecureInputProviderHosts {
    QString openAI = QStringLiteral("api.openai.com");
    QString bailian = QStringLiteral("dashscope.aliyuncs.com");
    QString gitHubMCP = QStringLiteral("api.githubcopilot.com");

    // The one address a ticket of a fixed provider ("openai", "bailian", "github") may name; nothing
    // for any other provider.
    std::optional<QString> fixedEndpoint(const QString& provider) const;
};

// The controller's record of one request for a credential. It is only ever decoded, and nothing of
// it may be shown before `check` has passed.
struct SecureInputTicket {
    enum class Status { Pending, Processing, Saved, Cancelled, Conflict, Failed };

    // The controller's suggested texts for the card.
    struct Display {
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<QString> label;
        std::optional<QString> placeholder;
        std::optional<QString> submitLabel;

        static Display fromJSON(const JSONObject& object);
        bool operator==(const Display&) const = default;
    };

    QString id;
    QString recipient;
    QString provider;
    QString name;
    QString target;
    QString endpoint;
    QString expiresAt;
    std::optional<QString> model;
    std::optional<QString> credentialType;
    Status status = Status::Pending;
    std::optional<QString> publicKey;
    std::optional<Display> display;

    // Throws APIError::invalidResponse unless the ticket is the one asked for, addressed to the user,
    // and well-formed in provider, endpoint, credential type, name, target, model and expiry.
    void check(const QString& id, const QString& recipient, const SecureInputProviderHosts& hosts = {}) const;

    // The parsed `expiresAt` (RFC 3339, with or without fractional seconds), in UTC.
    std::optional<QDateTime> expiration() const;

    // The ticket updates the authentication of an MCP connection.
    bool isMCPUpdate() const;
    // The credential is the password of an MCP connection with basic authentication.
    bool isPassword() const;
    bool valid(const QString& credential) const;
    // Pending, not expired at `now`, and with a key that imports; read afresh on every call.
    bool canEnter(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    QString statusLabel() const;
    // The card's texts: the controller's suggestion when it is fit to show, else our own.
    QString title() const;
    QString description() const;
    QString label() const;
    QString placeholder() const;
    QString submitLabel() const;
    // The text posted into the room once the ticket is settled; nothing while it is not.
    std::optional<QString> receipt() const;

    // Throws APIError 410 "安全输入已失效" without looking at the credential when the ticket cannot take
    // one at `now`; otherwise whatever sealing throws.
    SecureInputEnvelope seal(const QString& credential, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    static QString label(Status status);

    static SecureInputTicket fromJSON(const JSONObject& object);
    bool operator==(const SecureInputTicket&) const = default;
};

// Whether secure input may be sent to this controller: over https, or over plain http only to the
// loopback host.
bool acceptsSecureInput(const ServerAddress& address);

} // namespace NBCore
