#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace NBCore {

// The validated base address of one server of a deployment. Every request URL is composed from it,
// so its validation and encoding decide what the client ever puts on the wire.
class ServerAddress {
public:
    // Validates and keeps the text exactly as typed (trimmed); throws APIError::invalidAddress.
    explicit ServerAddress(const QString& text);

    // The base URL text, as accepted or as stored.
    const QString& base() const { return m_base; }
    QUrl baseURL() const { return QUrl(m_base); }
    bool usesUnencryptedHTTP() const;

    // The request URL for the path segments below the base and the query pairs.
    QUrl url(const QStringList& path, const QMap<QString, QString>& query = {}) const;
    // The same URL as encoded text, exactly as it goes on the wire.
    QByteArray urlText(const QStringList& path, const QMap<QString, QString>& query = {}) const;

    struct PairingEntry {
        QString address;
        std::optional<QString> fingerprint;
        bool operator==(const PairingEntry&) const = default;
    };
    // Reads "https://<ip literal>[:port][#nb-ca-sha256=<64 hex>]" from a pairing code.
    static std::optional<PairingEntry> scannedEntry(const QString& text);

    bool operator==(const ServerAddress& other) const { return m_base == other.m_base; }

    JSONObject toJSON() const;
    static ServerAddress fromJSON(const JSONObject& object);

private:
    struct Stored {};
    ServerAddress(Stored, QString base) : m_base(std::move(base)) {}

    QString m_base;
};

inline size_t qHash(const ServerAddress& address, size_t seed = 0)
{
    return qHash(address.base(), seed);
}

} // namespace NBCore
