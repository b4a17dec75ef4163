#include "NBCore/APIClient/NetworkSession.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkError.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

#include <sys/mman.h>

namespace NBCore {

namespace {

// A cookie jar that keeps nothing, so that no Cookie header is ever sent implicitly.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// How much of a body may wait in Qt's buffer before Qt stops reading the socket.
constexpr qint64 readBufferSize = 1024 * 1024;

NetworkError::Kind transportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkError::Kind::Unreachable;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    // Qt ends a request that passed its transfer timeout as cancelled; our own cancellations are
    // recognised before this is asked.
    case QNetworkReply::OperationCanceledError:
        return NetworkError::Kind::TimedOut;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return NetworkError::Kind::ConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::Kind::UntrustedServer;
    default:
        return NetworkError::Kind::Other;
    }
}

// Errors below 200 are the transport's; the others name HTTP statuses that Qt also reports as errors.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

// Qt reports a reply as complete when the server closes the connection at an unlucky moment, even if
// fewer bytes arrived than the reply announced. Where the announced length is that of the body we got
// (no content coding, which Qt would have undone), a shorter body is a reply cut short.
bool isCutShort(const QNetworkReply& reply, qint64 received)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 204 || status == 304 || !reply.hasRawHeader("Content-Length"))
        return false;
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity")
        return false;
    bool ok = false;
    const qint64 announced = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && received < announced;
}

// The file a request body streams from. Qt reads it up to the length announced when it was opened; one
// that ends before has been cut under the transfer, which then fails for that reason and not as a
// network fault.
class BodyFile : public QFile {
public:
    using QFile::QFile;
    bool endedEarly() const { return m_endedEarly; }
    void announce(qint64 length) { m_announced = length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 read = QFile::readData(data, maxSize);
        if (read <= 0 && maxSize > 0 && pos() < m_announced)
            m_endedEarly = true;
        return read;
    }

private:
    qint64 m_announced = 0;
    bool m_endedEarly = false;
};

// A body of megabytes is written once, as it arrives, into fresh memory: on huge pages the kernel maps it
// with a fault for every 2 MiB instead of one for every 4 KiB. Only whole huge pages inside the body's own
// room are asked for, so that nothing past it grows.
void preferHugePages(QByteArray& body)
{
    constexpr quintptr hugePage = quintptr(2) << 20;
    const auto start = quintptr(body.data());
    const quintptr begin = (start + hugePage - 1) & ~(hugePage - 1);
    const quintptr end = (start + quintptr(body.capacity())) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

std::optional<QByteArray> HTTPReply::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<int> uploadPercent(qint64 sent, qint64 expected)
{
    if (expected <= 0)
        return std::nullopt;
    const double percent = 100.0 * double(sent) / double(expected);
    return std::min(100, int(percent));
}

NetworkSession::NetworkSession(Limits limits, QObject* parent) : QNetworkAccessManager(parent), m_limits(limits)
{
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    setCookieJar(new NoCookies(this));
    connect(this, &QNetworkAccessManager::sslErrors, this,
            [](QNetworkReply* reply, const QList<QSslError>& errors) { LocalServerTrust::handle(*reply, errors); });
    connect(&LocalServerTrust::pinStoreSignals(), &LocalServerTrust::PinStoreSignals::pinsChanged, this,
            &QNetworkAccessManager::clearConnectionCache);
}

QNetworkReply* NetworkSession::createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data)
{
    QNetworkRequest guarded = request;
    LocalServerTrust::prepare(guarded);
    return QNetworkAccessManager::createRequest(operation, guarded, data);
}

QCoro::Task<HTTPReply> NetworkSession::send(HTTPRequest request)
{
    const std::shared_ptr<Cancellation> cancellation = std::move(request.cancellation);
    if (cancellation && cancellation->cancelled())
        throw NetworkError(NetworkError::Kind::Cancelled);
    QNetworkRequest outgoing(QUrl::fromEncoded(request.url, QUrl::StrictMode));
    outgoing.setTransferTimeout(int(request.idleTimeout.value_or(m_limits.idle).count()));
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    if (request.noStore) {
        outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }

    QNetworkReply* started = nullptr;
    // Owned by the reply, so alive as long as it is.
    BodyFile* bodyFile = nullptr;
    if (!request.bodyFile.isEmpty() && !request.body) {
        auto source = std::make_unique<BodyFile>(request.bodyFile);
        if (!source->open(QIODevice::ReadOnly))
            throw BodyFileError(QStringLiteral("无法读取要发送的文件：") + source->errorString());
        source->announce(source->size());
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, source->size());
        started = sendCustomRequest(outgoing, request.method, source.get());
        // Qt reads the file until the reply is done with it, which may be after this frame.
        bodyFile = source.release();
        bodyFile->setParent(started);
    } else if (request.method == "GET" && !request.body) {
        started = get(outgoing);
    } else if (request.method == "HEAD" && !request.body) {
        started = head(outgoing);
    } else {
        // A custom operation for every other method: Qt would drop the query of a bodiless POST.
        // Methods that carry a payload always announce its length, 0 included.
        started = sendCustomRequest(outgoing, request.method, request.body.value_or(QByteArray()));
    }
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(started);

    enum class Stop { None, Total, BodyLimit, Sink };
    Stop stop = Stop::None;
    const auto currentStatus = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    const auto successful = [&] {
        const int status = currentStatus();
        return status >= 200 && status <= 299;
    };
    // The bytes of a stopped error reply read and dropped so far.
    qint64 drained = 0;
    QByteArray body;
    // The bytes handed to the body sink.
    qint64 sunk = 0;
    // Owns the connections below, so that none outlives this frame.
    QObject scope;
    // The session deletes its replies when it goes: a request still waiting then never resumes, and its
    // deadline and cancellation, which fire later, must not reach the reply that is gone.
    const QPointer<QNetworkReply> alive(started);
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &scope, [&] {
        stop = Stop::Total;
        if (alive)
            reply->abort();
    });
    total.start(request.totalTimeout.value_or(m_limits.total));
    if (cancellation)
        // Queued: the request ends from the event loop, never inside the call that cancels it.
        QObject::connect(cancellation.get(), &Cancellation::cancelledChanged, &scope, [&] {
            if (alive)
                reply->abort();
        }, Qt::QueuedConnection);
    // Qt reports an error status once it has read the whole reply, and reports it again, as an internal
    // problem, for a reply aborted meanwhile. So the rest of a stopped error reply is read and dropped, up
    // to one buffer, and the reply ends by itself; one that announces or brings more is aborted. Either way
    // it never waits, holding its connection, for a reader that is gone.
    const auto drain = [&] {
        drained += std::max<qint64>(0, reply->skip(reply->bytesAvailable()));
        if (drained > readBufferSize && !reply->isFinished())
            reply->abort();
    };
    const auto stopReading = [&](Stop why) {
        stop = why;
        bool announced = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&announced);
        if (successful() || (announced && length > readBufferSize))
            reply->abort();
        else
            drain();
    };
    const auto refuse = [&] { stopReading(Stop::BodyLimit); };
    // An announced length past the cap is refused before a byte of the body is read. The reply to a HEAD
    // announces the length of a body it does not carry.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &scope, [&] {
        if (request.method == "HEAD")
            return;
        bool ok = false;
        const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || stop != Stop::None)
            return;
        if (announced > request.bodyLimit)
            refuse();
        else if (!request.bodySink) {
            if (announced + replyBodyPadding > body.capacity()) {
                body.reserve(announced + replyBodyPadding);
                preferHugePages(body);
            }
            if (request.bodyAnnounced && successful())
                request.bodyAnnounced(announced);
        }
    });
    // Read as the body arrives, so that Qt's buffer never holds more than a piece of it: the body is
    // kept once, and a chunked body is refused as soon as it passes the cap.
    const auto readPiece = [&] {
        if ((stop == Stop::BodyLimit || stop == Stop::Sink) && !successful()) {
            drain();
            return;
        }
        if (stop != Stop::None)
            return;
        const qint64 available = reply->bytesAvailable();
        if (available > request.bodyLimit - sunk - body.size()) {
            refuse();
            return;
        }
        if (!request.bodySink) {
            // Read straight into the body, which keeps its padding's room past the piece. Grown by
            // doubling, but never past the cap: a body that ends at the cap would otherwise pass the
            // doubled buffer's room by its header and be copied into twice the cap.
            const qsizetype held = body.size();
            if (available + replyBodyPadding > body.capacity() - held)
                body.reserve(std::min(request.bodyLimit + replyBodyPadding,
                                      std::max(2 * body.capacity(), held + available + replyBodyPadding)));
            body.resize(held + available);
            body.resize(held + std::max<qint64>(0, reply->read(body.data() + held, available)));
            return;
        }
        const QByteArray piece = reply->read(available);
        sunk += piece.size();
        if (!piece.isEmpty() && !(cancellation && cancellation->cancelled())
            && !request.bodySink(currentStatus(), piece))
            stopReading(Stop::Sink);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &scope, readPiece);
    // Without a bound Qt reads the socket as fast as it can and queues everything for this thread.
    reply->setReadBufferSize(readBufferSize);
    if (request.uploadProgress) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &scope,
                         [progress = request.uploadProgress](qint64 sent, qint64 expected) {
                             if (const std::optional<int> percent = uploadPercent(sent, expected))
                                 progress(*percent);
                         });
    }
    if (!reply->isFinished())
        co_await reply.get();
    total.stop();

    // Checked first: a cancelled request fails even when its reply was complete.
    if (cancellation && cancellation->cancelled())
        throw NetworkError(NetworkError::Kind::Cancelled);

    // The status decides before the size: only a successful body is held to the limit.
    const auto stopped = [&]() -> std::optional<HTTPReply> {
        if (stop == Stop::BodyLimit && successful())
            throw APIError::replyTooLarge();
        if (stop != Stop::BodyLimit && stop != Stop::Sink)
            return std::nullopt;
        return HTTPReply{currentStatus(), reply->url(), reply->rawHeaderPairs(), {}, stop == Stop::BodyLimit};
    };
    if (std::optional<HTTPReply> early = stopped())
        co_return std::move(*early);
    if (stop == Stop::Total)
        throw NetworkError(NetworkError::Kind::TimedOut);
    const QNetworkReply::NetworkError error = reply->error();
    if (isTransportError(error) && bodyFile && bodyFile->endedEarly())
        throw BodyFileError(QStringLiteral("要发送的文件在发送时被改动了，请确认文件后重新发送。"));
    if (isTransportError(error))
        throw NetworkError(transportFailure(error));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw APIError::invalidResponse();

    // What came with the end of the reply, when readyRead had no turn for it.
    readPiece();
    if (std::optional<HTTPReply> late = stopped())
        co_return std::move(*late);
    if (request.method != "HEAD" && isCutShort(*reply, sunk + body.size()))
        throw NetworkError(NetworkError::Kind::ConnectionLost);
    // Zeroes the padding's room, which the body keeps: shrinking a QByteArray never gives room back.
    if (const qsizetype length = body.size(); length > 0) {
        body.resize(length + replyBodyPadding, '\0');
        body.truncate(length);
    }
    co_return HTTPReply{status.toInt(), reply->url(), reply->rawHeaderPairs(), std::move(body)};
}

} // namespace NBCore
