/*
 * Trusts HTTPS servers at IP addresses by pinning the SHA-256 fingerprint of their root
 * certificate under their origin. check runs one handshake through Probe, has validate judge the
 * chain, and returns a prompt when the user must decide; accept then stores the answer, provided
 * the pin has not changed since. For later traffic, prepare must run before a request is sent and
 * handle when its reply reports TLS errors; both look the pin up by origin. Stored pins live in
 * QSettings and pins for one run in memory, and both are read and changed under the mutex of
 * storeLock.
 */
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include "NBCore/APIClient/NetworkError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>

namespace NBCore::LocalServerTrust {

namespace {

const QString rootName = QStringLiteral("Nembra Local Root CA");
// Covers the whole probe, from connecting to the end of the handshake.
constexpr std::chrono::milliseconds probeTimeout{12'000};

// Not recursive: a function that holds it must read through readPins, since pinFor and pins lock
// it themselves and would deadlock.
std::mutex& storeLock()
{
    static std::mutex lock;
    return lock;
}

QMap<QString, QString> readPins(const QSettings& settings)
{
    const QVariant value = settings.value(QLatin1String(pinStoreKey));
    // A key that was never written yields an invalid QVariant, which lands here too and means no
    // pins.
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> pins;
    const QVariantMap stored = value.toMap();
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        // One entry that is not a string voids the whole map, so a damaged store never counts as
        // partly valid.
        if (entry.value().typeId() != QMetaType::QString)
            return {};
        pins.insert(entry.key(), entry.value().toString());
    }
    return pins;
}

// Pins that hold until the process ends and are never stored, under storeLock.
QMap<QString, QString>& runPins()
{
    static QMap<QString, QString> pins;
    return pins;
}

// The pins in force: the stored ones, and this run's where no stored one stands.
QMap<QString, QString> readPins()
{
    QMap<QString, QString> pins = readPins(QSettings());
    for (auto entry = runPins().cbegin(); entry != runPins().cend(); ++entry) {
        // Both maps can name one origin when a stored pin arrives after the run's own, since
        // pinForThisRun adds nothing where a pin is already in force.
        if (!pins.contains(entry.key()))
            pins.insert(entry.key(), entry.value());
    }
    return pins;
}

// Adds one pin to the store as it is on disk now. Other running clients take the same lock file, so
// neither overwrites the pin the other just added. The preferences file is made the user's alone.
void writePin(const QString& origin, const QString& fingerprint)
{
    const QString file = QSettings().fileName();
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QLockFile lock(file + QStringLiteral(".pins.lock"));
    // A client that hangs on to the lock must not cost the user's answer: after the wait it is written
    // anyway, which at worst asks the other client's user again.
    lock.tryLock(std::chrono::seconds(10));
    // Opened only after the wait for the lock, so a pin that another client wrote meanwhile is
    // read and kept in the map written back.
    QSettings settings;
    QMap<QString, QString> pins = readPins(settings);
    pins.insert(origin, fingerprint);
    QVariantMap stored;
    for (auto entry = pins.cbegin(); entry != pins.cend(); ++entry)
        stored.insert(entry.key(), entry.value());
    // Qt's atomic save keeps the mode of the file it replaces.
    if (QFile::exists(file))
        QFile::setPermissions(file, ownerOnly);
    settings.setValue(QLatin1String(pinStoreKey), stored);
    // Writes now, while the lock file is still held, and so that the file exists for the
    // permission change below.
    settings.sync();
    // Repeated because a file first created by the sync missed the earlier change.
    QFile::setPermissions(file, ownerOnly);
}

// The key of every pin, so the host must be in the written form localHost returns, or one server
// could get two keys. Host ::1 with port 8443 gives the host in brackets followed by :8443; port
// 443 is left out.
QString origin(const QString& host, int port)
{
    QString text = QStringLiteral("https://");
    text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port != 443)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

// The origin of a local HTTPS URL whose host is an IP literal; nothing for anything else.
std::optional<std::pair<QString, QString>> pinnableOrigin(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    // Passing true admits public IP addresses as well: check can lead to a pin for one when the
    // caller brings an expected fingerprint, and requests must find that pin.
    const std::optional<QString> host = localHost(url.host(), true);
    if (!host)
        return std::nullopt;
    return std::pair{*host, origin(*host, url.port(443))};
}

std::optional<QString> storedPin(const QMap<QString, QString>& pins, const QString& origin)
{
    const auto found = pins.constFind(origin);
    return found == pins.cend() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<QString> pinFor(const QString& origin)
{
    std::lock_guard lock(storeLock());
    return storedPin(readPins(), origin);
}

// Adds or replaces one pin and announces it once the store lock is released.
void storePin(std::unique_lock<std::mutex>& lock, const QString& origin, const QString& fingerprint)
{
    writePin(origin, fingerprint);
    // Must come before the signal: a directly connected slot that calls pins would otherwise wait
    // for a mutex its own thread holds.
    lock.unlock();
    emit pinStoreSignals().pinsChanged();
}

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Deleter>;

// Goes through DER to get a certificate the OpenSSL calls can use. d2i_X509 advances the pointer
// it is given, hence the separate variable, and returns null for bytes it cannot parse, which
// validate checks.
X509Pointer toX509(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Pointer(d2i_X509(nullptr, &data, long(der.size())));
}

// The leaf verifies for the IP host as a TLS server certificate with the root as the only anchor.
bool verifies(X509* leaf, X509* root, const QString& host)
{
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // Declared after the store, so it is freed first; it refers to the store while it lives.
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                                   X509_STORE_CTX_free);
    // The store holds this root and nothing from the system, and no intermediates are passed, so
    // the leaf has to be issued by the root directly. Adding the root takes a reference of its
    // own; the caller still owns its pointer.
    if (!store || !context || X509_STORE_add_cert(store.get(), root) != 1
        || X509_STORE_CTX_init(context.get(), store.get(), leaf, nullptr) != 1)
        return false;
    // Borrowed from the context, so it is not freed here.
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    if (X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER) != 1
        || X509_VERIFY_PARAM_set1_ip_asc(parameters, host.toLatin1().constData()) != 1)
        return false;
    // The call can also return a negative value on an internal error, so only 1 counts as success.
    return X509_verify_cert(context.get()) == 1;
}

// Comparing with exactly -1 and 1 makes an unreadable date, reported as 0, count as outside the
// period.
bool withinValidity(const X509* certificate)
{
    // X509_cmp_current_time: -1 when the time is not after now, 1 when it is later, 0 on a bad time.
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) == -1
        && X509_cmp_current_time(X509_get0_notAfter(certificate)) == 1;
}

// The outcome of one probe: a fingerprint, a system-trusted chain without one, or a failure.
struct ProbeOutcome {
    // At most one of the two is set; both absent means the system trusts a chain that is not a
    // local one.
    std::optional<QString> fingerprint;
    std::optional<Failure::Kind> failure;
};

// The local check runs even when the system already trusts the chain, so a local root installed
// system-wide still yields a fingerprint to compare with the pin.
ProbeOutcome evaluate(const QList<QSslCertificate>& chain, const QString& host, bool systemTrusted)
{
    try {
        return {validate(chain, host), std::nullopt};
    } catch (const Failure& failure) {
        if (systemTrusted)
            return {};
        return {std::nullopt, failure.kind()};
    }
}

// Holds the lock from reading the pins to storing one, so no other thread changes them in between.
// Absent means no question for the user.
std::optional<LocalTrustPrompt> decide(const QString& origin, const std::optional<QString>& fingerprint)
{
    std::unique_lock lock(storeLock());
    const QMap<QString, QString> pins = readPins();
    const std::optional<QString> stored = storedPin(pins, origin);
    if (!fingerprint) {
        // The origin was pinned to a local root and now shows a system-trusted chain instead; that
        // counts as a change, not as an improvement.
        if (stored)
            throw Failure(Failure::Kind::Changed);
        return std::nullopt;
    }
    if (stored == fingerprint)
        return std::nullopt;
    // The old pin travels with the prompt, so that accept can tell whether it still stands when
    // the user answers.
    if (stored)
        return LocalTrustPrompt{origin, *fingerprint, true, stored};
    // A root the user trusts for another origin already; one trusted for this run only is not stored.
    if (readPins(QSettings()).values().contains(*fingerprint)) {
        // Releases the lock as well; nothing after it may touch the pins.
        storePin(lock, origin, *fingerprint);
        return std::nullopt;
    }
    return LocalTrustPrompt{origin, *fingerprint, false, std::nullopt};
}

NetworkError::Kind socketFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
        return NetworkError::Kind::Unreachable;
    case QAbstractSocket::SocketTimeoutError:
        return NetworkError::Kind::TimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return NetworkError::Kind::ConnectionLost;
    case QAbstractSocket::SslHandshakeFailedError:
        return NetworkError::Kind::UntrustedServer;
    default:
        return NetworkError::Kind::Other;
    }
}

} // namespace

// One TLS handshake with the address, stopped before anything is written: the system's verdict and the
// presented chain are all a check needs.
class Probe : public QObject {
    Q_OBJECT
public:
    explicit Probe(QString host) : m_host(std::move(host)) {}

    void start(int port)
    {
        // Nothing ignores these errors, so the socket gives up the handshake, and encrypted
        // arrives only for chains the system accepts.
        connect(&m_socket, &QSslSocket::sslErrors, this, [this] { conclude(false); });
        connect(&m_socket, &QSslSocket::encrypted, this, [this] { conclude(true); });
        connect(&m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A handshake refused over its certificates reports this error too, after sslErrors
            // has already set the outcome; the judged chain then takes precedence.
            if (!m_outcome && !m_transportFailure)
                m_transportFailure = socketFailure(error);
            end();
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_outcome && !m_transportFailure)
                m_transportFailure = NetworkError::Kind::TimedOut;
            end();
        });
        m_timer.setSingleShot(true);
        m_timer.start(probeTimeout);
        m_socket.connectToHostEncrypted(m_host, quint16(port));
    }

    const std::optional<ProbeOutcome>& outcome() const { return m_outcome; }
    const std::optional<NetworkError::Kind>& transportFailure() const { return m_transportFailure; }

signals:
    void ended();

private:
    void conclude(bool systemTrusted)
    {
        if (!m_outcome)
            m_outcome = evaluate(m_socket.peerCertificateChain(), m_host, systemTrusted);
        end();
    }

    // Deferred, so that the socket is never closed inside one of its own signals.
    void end()
    {
        // One handshake can raise several signals, such as sslErrors followed by errorOccurred;
        // ended is still emitted once.
        if (m_ending)
            return;
        m_ending = true;
        QMetaObject::invokeMethod(this, [this] {
            m_timer.stop();
            m_socket.abort();
            emit ended();
        }, Qt::QueuedConnection);
    }

    QString m_host;
    QSslSocket m_socket;
    QTimer m_timer;
    bool m_ending = false;
    std::optional<ProbeOutcome> m_outcome;
    std::optional<NetworkError::Kind> m_transportFailure;
};

namespace {

QString failureText(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Invalid: return QStringLiteral("无法验证局域网证书，请检查证书有效期和绑定的 IP 地址。");
    case Failure::Kind::Mismatch: return QStringLiteral("根证书与二维码不一致，请在部署主机的 Dashboard 中核对后重新扫码。");
    case Failure::Kind::Changed: return QStringLiteral("保存的证书已变化，请重新登录并核对指纹。");
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler can
    // warn when a new kind has no text.
    return {};
}

// The coroutine in check can resume inside the probe's own signal, where deleting the probe at
// once would destroy an object still emitting.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

Failure::Failure(Kind kind) : NBError(failureText(kind)), m_kind(kind) {}

PinStoreSignals& pinStoreSignals()
{
    static PinStoreSignals instance;
    return instance;
}

// Returns the address in the system's canonical spelling, so that [FD00::0001] and fd00::1 give
// the same text. Host names give nothing, and addresses outside the local ranges do so unless
// pinned is true.
std::optional<QString> localHost(const QString& host, bool pinned)
{
    QString text = host;
    while (text.startsWith(QLatin1Char('[')) || text.startsWith(QLatin1Char(']')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('[')) || text.endsWith(QLatin1Char(']')))
        text.chop(1);
    const QByteArray bytes = text.toLatin1();
    // toLatin1 replaces characters it cannot hold, so a text that does not survive the round trip
    // is refused rather than parsed in altered form.
    if (QString::fromLatin1(bytes) != text)
        return std::nullopt;

    // inet_pton, unlike Qt's parsers, takes only the strict forms: "127.1" is no address.
    unsigned char address[16];
    char written[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, bytes.constData(), address) == 1) {
        const bool local = address[0] == 127 || (address[0] == 169 && address[1] == 254) || address[0] == 10
            || (address[0] == 172 && address[1] >= 16 && address[1] <= 31) || (address[0] == 192 && address[1] == 168);
        if (!(pinned || local) || !inet_ntop(AF_INET, address, written, sizeof written))
            return std::nullopt;
        return QString::fromLatin1(written);
    }
    if (inet_pton(AF_INET6, bytes.constData(), address) == 1) {
        in6_addr parsed;
        memcpy(&parsed, address, sizeof parsed);
        // The mask matches first bytes 0xFC and 0xFD, the unique local addresses: 0xFD & 0xFE is
        // 0xFC. Link-local addresses begin with 0xFE, which the mask leaves unmatched, and are
        // caught by the macro.
        const bool local =
            IN6_IS_ADDR_LOOPBACK(&parsed) || IN6_IS_ADDR_LINKLOCAL(&parsed) || (address[0] & 0xFE) == 0xFC;
        if (!(pinned || local) || !inet_ntop(AF_INET6, address, written, sizeof written))
            return std::nullopt;
        return QString::fromLatin1(written);
    }
    return std::nullopt;
}

// Takes exactly a leaf followed by its self-issued root and throws Invalid for anything else. The
// fingerprint is the root's, so a new leaf from the same root keeps its pin.
QString validate(const QList<QSslCertificate>& chain, const QString& host)
{
    const Failure invalid(Failure::Kind::Invalid);
    // The size is tested first, which keeps last() from being called on an empty chain.
    if (chain.size() != 2 || chain.last().subjectDisplayName() != rootName)
        throw invalid;
    const X509Pointer leaf = toX509(chain.first());
    const X509Pointer root = toX509(chain.last());
    if (!leaf || !root || X509_NAME_cmp(X509_get_issuer_name(root.get()), X509_get_subject_name(root.get())) != 0)
        throw invalid;
    if (!verifies(leaf.get(), root.get(), host) || !withinValidity(root.get()))
        throw invalid;
    // 64 uppercase hex digits without separators. Fingerprints are compared as plain strings, so
    // pins and expected values must have this form.
    return QString::fromLatin1(
        QCryptographicHash::hash(chain.last().toDer(), QCryptographicHash::Sha256).toHex().toUpper());
}

QMap<QString, QString> pins()
{
    std::lock_guard lock(storeLock());
    return readPins();
}

// The parameters are taken by value because the coroutine suspends: references could dangle by the
// time the fingerprint is compared.
QCoro::Task<std::optional<LocalTrustPrompt>> check(QUrl address, std::optional<QString> expectedFingerprint)
{
    const std::optional<QString> host = address.scheme().toLower() == QLatin1String("https")
        ? localHost(address.host(), expectedFingerprint.has_value())
        : std::nullopt;
    if (!host) {
        // An address that cannot be checked cannot meet an expected fingerprint either, so it
        // fails here instead of passing as nothing to ask.
        if (expectedFingerprint)
            throw Failure(Failure::Kind::Mismatch);
        co_return std::nullopt;
    }
    const int port = address.port(443);

    const std::unique_ptr<Probe, DeleteLater> probe(new Probe(*host));
    probe->start(port);
    // Probe emits ended from a queued call, so even a failure raised inside start cannot signal
    // before this wait begins.
    co_await qCoro(probe.get(), &Probe::ended);

    if (!probe->outcome()) {
        if (probe->transportFailure())
            throw NetworkError(*probe->transportFailure());
        throw Failure(Failure::Kind::Invalid);
    }
    if (probe->outcome()->failure)
        throw Failure(*probe->outcome()->failure);
    const std::optional<QString> fingerprint = probe->outcome()->fingerprint;
    // A system-trusted chain without a fingerprint also differs from an expected one and fails
    // here.
    if (expectedFingerprint && fingerprint != expectedFingerprint)
        throw Failure(Failure::Kind::Mismatch);
    // A matching expected fingerprint does not store a pin by itself; a prompt may still come
    // back.
    co_return decide(origin(*host, port), fingerprint);
}

void accept(const LocalTrustPrompt& prompt)
{
    std::unique_lock lock(storeLock());
    const QMap<QString, QString> pins = readPins();
    // Compares optionals: for a first pin, previous is absent and the origin must still have none.
    // A pin added, replaced or removed since the prompt was made voids the answer.
    if (storedPin(pins, prompt.address) != prompt.previous)
        throw Failure(Failure::Kind::Changed);
    storePin(lock, prompt.address, prompt.fingerprint);
}

// True when the given fingerprint is the one in force afterwards. A different pin is left as it
// stands and gives false.
bool pinForThisRun(const QString& origin, const QString& fingerprint)
{
    std::unique_lock lock(storeLock());
    const std::optional<QString> inForce = storedPin(readPins(), origin);
    if (inForce)
        return inForce == fingerprint;
    runPins().insert(origin, fingerprint);
    lock.unlock();
    emit pinStoreSignals().pinsChanged();
    return true;
}

void prepare(QNetworkRequest& request)
{
    const auto target = pinnableOrigin(request.url());
    if (!target || !pinFor(target->second))
        return;
    QSslConfiguration configuration = request.sslConfiguration();
    // With no CA certificates, even a chain the system would trust raises TLS errors, which brings
    // the reply to handle to be compared with the pin.
    configuration.setCaCertificates({});
    request.setSslConfiguration(configuration);
}

void handle(QNetworkReply& reply, const QList<QSslError>& errors)
{
    const auto target = pinnableOrigin(reply.url());
    if (!target)
        return;
    const std::optional<QString> pin = pinFor(target->second);
    if (!pin)
        return;
    // Doing nothing is the refusal: unless the errors are ignored, Qt fails the connection. A
    // chain that does not validate and one with another root therefore end alike.
    try {
        if (validate(reply.sslConfiguration().peerCertificateChain(), target->first) == *pin)
            reply.ignoreSslErrors(errors);
    } catch (const Failure&) {
    }
}

} // namespace NBCore::LocalServerTrust

#include "LocalServerTrust.moc"
