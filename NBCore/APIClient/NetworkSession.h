#pragma once

#include "NBCore/APIClient/Cancellation.h"
#include "NBCore/Errors/NBError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace NBCore {

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The largest reply bodies, chosen from what real replies need. A Matrix event is at most 64 KiB, so a
// page of 50 events with its state stays far below the listing cap.
namespace ReplyLimit {
// A first sync of a large account: a 1,000-room reply is about 13 MB.
inline constexpr qint64 sync = qint64(256) << 20;
// Matrix pages, room state, search results, controller lists.
inline constexpr qint64 listing = qint64(16) << 20;
// Replies that carry an id or a small record: send, redact, upload, sign-in, other small JSON.
inline constexpr qint64 small = qint64(256) << 10;
// Pictures held in memory: thumbnails and avatars.
inline constexpr qint64 picture = qint64(16) << 20;
// Files held in memory.
inline constexpr qint64 fileInMemory = qint64(64) << 20;
// Files streamed to disk.
inline constexpr qint64 fileOnDisk = qint64(4) << 30;
} // namespace ReplyLimit

// The local file of a request body that could not be read, or changed while it was sent.
class BodyFileError : public NBError {
public:
    using NBError::NBError;
};

// One request as it goes on the wire.
struct HTTPRequest {
    // The encoded URL; its path and query are the request target byte for byte.
    QByteArray url;
    QByteArray method = "GET";
    RawHeaders headers;
    // Absent: no body. Present, even empty: sent with its Content-Length.
    std::optional<QByteArray> body;
    // When set (and `body` absent), the body is this local file, streamed from disk as it goes out so
    // that no size of it sits in memory. A file that cannot be opened, or that ends before the length
    // announced when it was opened, fails the request with BodyFileError.
    QString bodyFile;
    // Replaces the session's idle limit for this request.
    std::optional<std::chrono::milliseconds> idleTimeout;
    // No cache and no cookies, whatever the session's defaults.
    bool noStore = false;
    // Replaces the session's whole-request limit for this request.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // A successful reply that announces a longer body fails before its body is read, and one that grows
    // past it (the pieces given to bodySink included) fails as it passes, both with
    // APIError::replyTooLarge. Any other status comes back as it is, its body dropped (bodyDropped).
    qint64 bodyLimit = ReplyLimit::small;
    // Called with the length a 2xx reply announces for a body held whole (no bodySink), before the body
    // arrives, so that work that depends on its size alone can start meanwhile.
    std::function<void(qint64 length)> bodyAnnounced;
    // Called with 0 to 100 for every upload progress report that announces a total.
    std::function<void(int)> uploadProgress;
    // Takes the body piece by piece as it arrives instead of the reply holding it, so that a large
    // download never sits in memory; it gets the status with every piece. Returning false stops the
    // transfer, and the reply then comes back with its status and headers but no body.
    std::function<bool(int status, QByteArrayView piece)> bodySink;
    // Aborts the transfer when cancelled, before or while it runs: the request then fails with
    // NetworkError::Cancelled, whatever part of the reply had arrived.
    std::shared_ptr<Cancellation> cancellation;
};

// The zero bytes that follow a body read whole inside its own allocation (HTTPReply::body): a parser
// that reads past the end of its text (simdjson reads up to 64 bytes past it) parses the body where it
// lies instead of copying it into a padded buffer of its own.
inline constexpr qsizetype replyBodyPadding = 64;

// A complete HTTP reply of any status.
struct HTTPReply {
    int status = 0;
    QUrl url;
    RawHeaders headers;
    // Unless a body sink took it, followed by replyBodyPadding zero bytes past its size, in its capacity.
    QByteArray body;
    // The status was not a success and its body passed the limit: it was left out.
    bool bodyDropped = false;

    // The first header of that name, compared case-insensitively.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// The upload percentage for `sent` of `expected` bytes: truncated, at most 100; nothing without a total.
std::optional<int> uploadPercent(qint64 sent, qint64 expected);

// The HTTP session under every request the client makes to a deployment. It never follows a redirect
// (a 3xx reaches the caller as it is), keeps no cookie and no cache, and subjects every TLS connection
// to the local-network trust (LocalServerTrust) before a byte of the request is sent.
// Lives in, and is used from, the thread that created it.
class NetworkSession : public QNetworkAccessManager {
    Q_OBJECT
public:
    struct Limits {
        // The longest silence while sending or receiving.
        std::chrono::milliseconds idle{45'000};
        // The longest time for a whole request.
        std::chrono::milliseconds total{60'000};
    };

    explicit NetworkSession(Limits limits, QObject* parent = nullptr);
    NetworkSession() : NetworkSession(Limits{}) {}

    const Limits& limits() const { return m_limits; }

    // Sends the request and reads the whole reply. Throws NetworkError when no complete HTTP reply
    // arrived or the request was cancelled, APIError::invalidResponse for a reply that is not HTTP,
    // APIError::replyTooLarge for a successful one past the body limit.
    QCoro::Task<HTTPReply> send(HTTPRequest request);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override;

private:
    Limits m_limits;
};

} // namespace NBCore
