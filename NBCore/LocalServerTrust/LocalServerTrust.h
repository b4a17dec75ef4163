#pragma once

#include "NBCore/Errors/NBError.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace NBCore {

// The question put to the user before the root certificate of a deployment on the local network is
// trusted. Made by LocalServerTrust::check and handed back, unchanged, to LocalServerTrust::accept.
struct LocalTrustPrompt {
    // The origin whose root is in question, e.g. "https://192.168.1.20:8443".
    QString address;
    // SHA-256 of the root the server presents now: 64 upper-case hexadecimal digits.
    QString fingerprint;
    // Another root was pinned for this origin: the deployment's root has been replaced.
    bool changed = false;
    // The pin stored for this origin when the prompt was made.
    std::optional<QString> previous;

    bool operator==(const LocalTrustPrompt&) const = default;
};

// Trust for deployments on private addresses, whose HTTPS certificates come from their own root
// ("Nembra Local Root CA") that no system store knows. The user confirms the root's fingerprint once;
// from then on that origin is trusted with that root alone. Pins are kept per origin in the preference
// "Nembra.localRootPins.v1", only ever added or replaced.
namespace LocalServerTrust {

class Failure : public NBError {
public:
    enum class Kind {
        Invalid,   // the certificate is neither trusted by the system nor a valid local root chain
        Mismatch,  // the server does not present the expected fingerprint
        Changed,   // the stored pin no longer matches what the prompt or the probe assumed
    };

    explicit Failure(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const Failure& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// The preference key of the pin store: a map from origin text to fingerprint text.
inline constexpr char pinStoreKey[] = "Nembra.localRootPins.v1";

// Probes the address's TLS handshake (no request byte is sent) and says whether the user must be asked
// to trust its root. Nothing when the address is not a local HTTPS address, its root is pinned, or the
// system trusts it and no pin stands in the way. Throws Failure, or NetworkError when the handshake
// never happened (12 s limit).
QCoro::Task<std::optional<LocalTrustPrompt>> check(QUrl address, std::optional<QString> expectedFingerprint = {});

// Pins the prompt's root for its origin; Failure::Changed when the origin's pin changed since the prompt.
void accept(const LocalTrustPrompt& prompt);

// The normalised text of a loopback, link-local or private IP literal (any IP literal when pinned),
// or nothing; host names never qualify. Brackets around an IPv6 literal are allowed.
std::optional<QString> localHost(const QString& host, bool pinned = false);

// The root's fingerprint when the chain is exactly a leaf valid for the IP host and a self-issued root
// named "Nembra Local Root CA" inside its validity dates that signed it; Failure::Invalid otherwise.
QString validate(const QList<QSslCertificate>& chain, const QString& host);

// The pins in force: the stored ones (none when the preference holds anything but a map of texts), and
// those of this run where no stored one stands.
QMap<QString, QString> pins();

// Trusts the root for the origin until the process ends, without storing it. False when the origin has
// another pin in force, which stays: a changed root is trusted only through its question.
bool pinForThisRun(const QString& origin, const QString& fingerprint);

// Tells the HTTP sessions that a pin was written, so that they drop their idle connections: a kept-alive
// connection was verified under the old pins and must not carry a request under the new ones.
class PinStoreSignals : public QObject {
    Q_OBJECT
signals:
    // Emitted from the writing thread after the store changed.
    void pinsChanged();
};
PinStoreSignals& pinStoreSignals();

// For every outgoing request: a request to a pinned origin trusts no system root, so that its handshake
// always reaches handle() and fails there unless the pinned root validates it.
void prepare(QNetworkRequest& request);

// The answer to a TLS handshake that the system's verification refused: accepted exactly when the
// origin is pinned and the presented chain validates to its pin; otherwise the connection fails
// before any request byte is sent.
void handle(QNetworkReply& reply, const QList<QSslError>& errors);

} // namespace LocalServerTrust

} // namespace NBCore
