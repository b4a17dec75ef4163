#pragma once

#include "FixtureDeployment/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace NBFixture {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    // The request target exactly as it stood in the request line.
    QByteArray target;
    // The target's path, percent-decoded, without the query.
    QByteArray path;
    HeaderList headers;
    // Empty for a multipart form, which the server takes apart into `parts`.
    QByteArray body;
    struct FormPart {
        QByteArray name;
        QByteArray filename;
        QByteArray contentType;
        QByteArray content;
    };
    QList<FormPart> parts;

    // The first header of that name, compared case-insensitively.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// A scripted reply.
struct Reply {
    // How the reply is cut short, for tests of broken servers.
    enum class Fault {
        None,
        // Announces the full Content-Length, sends half of the body and closes the connection.
        TruncatedBody,
        // Sends half of the body in chunked encoding and closes without the final chunk.
        ClosedMidBody,
        // Sends half of the body, then neither sends nor closes until the server stops.
        Stalled,
        // Not a fault: the whole body in chunked encoding, without a Content-Length.
        Chunked,
    };

    int status = 200;
    HeaderList headers;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Waits this long before sending anything.
    std::chrono::milliseconds delay{0};
    // Waits until FixtureServer::releaseHeld() or the server stops before sending (a long poll).
    bool held = false;
    Fault fault = Fault::None;
    // When set, the body is `body` repeated up to this many bytes, produced while it is sent, so that a
    // large download never sits in the server's memory. With Fault::Chunked it goes out chunked; with
    // Fault::Stalled this length is announced, `body` is sent once and the rest never comes.
    std::optional<qint64> repeatedLength;

    static Reply json(int status, QByteArray body);
    static Reply text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    // `length` bytes made of `block` over and over, as application/octet-stream.
    static Reply repeated(int status, QByteArray block, qint64 length);
    Reply& withHeader(QByteArray name, QByteArray value);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// An in-process stand-in for a deployment: HTTP or HTTPS on one address, replies from a route table,
// and a log of every request. Routes and the log may be used from any thread while it runs.
class FixtureServer {
public:
    struct Options {
        QByteArray host = "127.0.0.1";
        // 0 picks an ephemeral port.
        int port = 0;
        // Serves HTTPS with this identity when present.
        std::optional<TLSIdentity> tls;
    };

    FixtureServer();
    explicit FixtureServer(Options options);
    // Releases held replies, stops serving and waits for the server's threads.
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const;
    // "http://host:port" or "https://host:port".
    QString origin() const;

    // Routes a method and a path (percent-decoded, without query) to a handler. A path ending in "*"
    // matches every path with that prefix; the exact route wins over prefixes, a longer prefix over a
    // shorter one, and a later route replaces an earlier one with the same key.
    void route(QByteArray method, QByteArray path, Handler handler);
    // The same reply every time.
    void reply(QByteArray method, QByteArray path, Reply reply);
    // The replies in order; the last one repeats.
    void replies(QByteArray method, QByteArray path, QList<Reply> replies);
    // Answers requests that no route takes (by default a Matrix-style 404).
    void setFallback(Handler handler);

    QList<RecordedRequest> requests() const;
    qsizetype requestCount() const;
    // Requests whose path starts with `prefix`.
    qsizetype requestCount(QByteArrayView prefix) const;
    void clearRequests();
    // Waits until at least `count` requests have arrived; false on timeout.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const;
    // Lets every reply go that is held at this moment; later ones wait for the next release.
    void releaseHeld();
    // Requests to this path whose reply waits now (for its delay or its release), leaving out those whose
    // client has closed the connection.
    qsizetype waiting(QByteArrayView path) const;
    // Requests whose client closed the connection while their reply waited, in the order that was seen.
    // Such a reply is never sent.
    QList<RecordedRequest> abandoned() const;
    // Waits until at least `count` requests have been abandoned; false on timeout.
    bool waitForAbandoned(qsizetype count, std::chrono::milliseconds timeout) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace NBFixture
