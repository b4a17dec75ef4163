/*
 * Runs a scripted HTTP or HTTPS server for tests on a thread of its own. Each request is recorded
 * and logged, matched to a handler, held back if its reply asks for that, and then answered whole
 * or with a scripted fault. The state shared by the serving threads and the test sits behind one
 * mutex, and one condition variable announces new requests, releases, abandoned clients and
 * shutdown. The constructor returns only once the server is running, and the destructor wakes
 * every waiting reply before it joins the listener.
 */
#include "FixtureDeployment/FixtureServer.h"

#include <httplib.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace NBFixture {

namespace {

// Pseudo-headers that cpp-httplib adds to every request; a client never sent them.
bool isServerAddedHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Copies the request into Qt types, so that the log and the handlers hold nothing of cpp-httplib's
// request object. The target keeps the query string; routes are matched on the path alone.
RecordedRequest record(const httplib::Request& request)
{
    RecordedRequest recorded;
    recorded.method = QByteArray::fromStdString(request.method);
    recorded.target = QByteArray::fromStdString(request.target);
    recorded.path = QByteArray::fromStdString(request.path);
    for (const auto& [name, value] : request.headers) {
        if (!isServerAddedHeader(name))
            recorded.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    }
    recorded.body = QByteArray::fromStdString(request.body);
    for (const auto& [name, part] : request.files) {
        recorded.parts.append({QByteArray::fromStdString(part.name), QByteArray::fromStdString(part.filename),
                               QByteArray::fromStdString(part.content_type), QByteArray::fromStdString(part.content)});
    }
    return recorded;
}

// Installs the first certificate as the server's own and the others as its chain, then the private
// key. False on the first PEM that does not parse or load, which leaves the server invalid and
// makes the constructor throw. An empty chain fails too, at the last check, since there is no
// certificate for the key to match.
bool loadIdentity(SSL_CTX& context, const TLSIdentity& identity)
{
    bool first = true;
    for (const QByteArray& pem : identity.chainPEM) {
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!certificate)
            return false;
        // SSL_CTX_use_certificate takes a reference; add0_chain_cert takes ownership.
        const bool loaded = first ? SSL_CTX_use_certificate(&context, certificate) == 1
                                  : SSL_CTX_add0_chain_cert(&context, certificate) == 1;
        if (first)
            X509_free(certificate);
        if (!loaded)
            return false;
        first = false;
    }
    BIO* bio = BIO_new_mem_buf(identity.privateKeyPEM.constData(), int(identity.privateKeyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool loaded = key && SSL_CTX_use_PrivateKey(&context, key) == 1;
    // The context holds its own reference by now, and freeing a null key does nothing.
    EVP_PKEY_free(key);
    return loaded && SSL_CTX_check_private_key(&context) == 1;
}

// The port of a socket address; -1 for other families.
int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The server's end of the request's connection, found among this process's descriptors by its two ports
// (the client may live in this process too, on the same two ports the other way round); -1 when none.
int connectionSocket(const httplib::Request& request)
{
    std::error_code failure;
    // If the directory cannot be opened, the error code keeps the iterator from throwing and the
    // loop is empty. The result is then -1, and the reply still waits its time, but its client's
    // departure goes unnoticed.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failure)) {
        const std::string name = entry.path().filename().string();
        int socket = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), socket).ec != std::errc())
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Descriptors that are not connected sockets fail one of the two calls and are passed
        // over. With the server on port 8080 and a client on 50000, the server's end has local
        // 8080 and peer 50000; the client's own end has them swapped and does not match.
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) == 0
            && getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0
            && portOf(local) == request.local_port && portOf(peer) == request.remote_port)
            return socket;
    }
    return -1;
}

// Whether the client has closed or reset the connection; a client waiting for its reply sends nothing.
bool peerHasClosed(int socket)
{
    // The zero timeout makes this a glance, not a wait, which matters because it runs with the
    // state's mutex held. Bytes that are merely readable do not count as a close.
    pollfd watched{socket, POLLIN | POLLRDHUP, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// How often a waiting reply looks whether its client is still there.
constexpr std::chrono::milliseconds abandonCheck{2};

} // namespace

// Ignores the case of the name and returns the first match when a header was sent more than once.
// An absent header gives nullopt, a present but empty one an empty value.
std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

Reply Reply::json(int status, QByteArray body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(int status, QByteArray body, QByteArray contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

Reply Reply::repeated(int status, QByteArray block, qint64 length)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(block);
    reply.contentType = "application/octet-stream";
    // The total number of bytes to send, not a count of blocks: the block "abc" with length 7 goes
    // out as "abcabca".
    reply.repeatedLength = length;
    return reply;
}

Reply& Reply::withHeader(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

// The mutex guards the routes, the fallback, the log, the release count, the stopping flag and
// both lists of waiting and abandoned requests. The host, scheme and port are set by the
// constructor before the listener thread starts and do not change afterwards.
struct FixtureServer::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::pair<QByteArray, QByteArray>, Handler> exactRoutes;
    std::map<std::pair<QByteArray, QByteArray>, Handler> prefixRoutes;
    Handler fallback;
    QList<RecordedRequest> log;
    // Only ever goes up. A held reply compares it with the value at its own arrival, so no flag
    // has to be reset between releases.
    quint64 releases = 0;
    bool stopping = false;
    // A reply that waits for its delay or its release, with the connection it will go out on.
    struct Waiting {
        RecordedRequest request;
        int socket = -1;
        bool abandoned = false;
    };
    std::list<Waiting> waiting;
    QList<RecordedRequest> abandoned;

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    // Tells the constructor that listening has ended, so that it does not wait for ever for a
    // server that failed to start.
    std::atomic<bool> listenerEnded = false;
    QString scheme;
    QByteArray host;
    int port = 0;

    Handler handlerFor(const QByteArray& method, const QByteArray& path) const
    {
        std::lock_guard lock(mutex);
        // A HEAD request tries its own routes, exact and prefix, before those of GET. For other
        // methods the second candidate is empty and skipped.
        for (const QByteArray& candidate : {method, method == "HEAD" ? QByteArray("GET") : QByteArray()}) {
            if (candidate.isEmpty())
                continue;
            if (auto exact = exactRoutes.find({candidate, path}); exact != exactRoutes.end())
                return exact->second;
            const Handler* best = nullptr;
            // Starts below zero so that the route "*", whose prefix is empty and has length 0, can
            // still win.
            qsizetype bestLength = -1;
            for (const auto& [key, handler] : prefixRoutes) {
                if (key.first == candidate && path.startsWith(key.second) && key.second.size() > bestLength) {
                    best = &handler;
                    bestLength = key.second.size();
                }
            }
            if (best)
                return *best;
        }
        return fallback;
    }

    // Moves every waiting reply whose client has gone to the abandoned ones. Called with the mutex held.
    void sweepAbandoned()
    {
        bool found = false;
        for (Waiting& entry : waiting) {
            if (!entry.abandoned && entry.socket >= 0 && peerHasClosed(entry.socket)) {
                // The entry is only marked here. The thread that waits on it still holds its
                // iterator and erases it itself; the mark also keeps the request from being listed
                // twice.
                entry.abandoned = true;
                abandoned.append(entry.request);
                found = true;
            }
        }
        if (found)
            changed.notify_all();
    }

    // Waits for the reply's delay and hold; false when the server is stopping meanwhile or the client closes
    // the connection (the request is then abandoned). A hold ends with the first release after the request
    // was logged, so a release that a test sends as soon as it sees the request in the log is never missed.
    bool waitToSend(const Reply& reply, const httplib::Request& request, const RecordedRequest& recorded,
                    quint64 releasesAtArrival)
    {
        // A reply with neither delay nor hold skips the search for its socket and never shows up
        // among the waiting ones.
        if (reply.delay.count() <= 0 && !reply.held)
            return true;
        // Looked up before the mutex is taken, so that walking the descriptors does not hold up
        // other requests.
        const int socket = connectionSocket(request);
        const auto until = std::chrono::steady_clock::now() + reply.delay;
        std::unique_lock lock(mutex);
        // A list keeps this iterator valid while other threads add and erase their own entries.
        const auto entry = waiting.insert(waiting.end(), Waiting{recorded, socket, false});
        const auto due = [&] {
            // Both conditions must be met: a held reply with a delay of 100 ms that is released
            // after 30 ms still goes out only at 100 ms.
            return std::chrono::steady_clock::now() >= until && (!reply.held || releases != releasesAtArrival);
        };
        // Nothing signals the condition variable when a client hangs up, so the loop wakes at
        // least about every 2 ms to look. The wait gives up the mutex, which lets releases, other
        // requests and shutdown through.
        while (!stopping && !entry->abandoned && !due()) {
            sweepAbandoned();
            changed.wait_for(lock, abandonCheck);
        }
        // Read before the erase, which ends the life of the entry.
        const bool send = !stopping && !entry->abandoned;
        waiting.erase(entry);
        return send;
    }

    // Keeps a stalled reply's connection open without sending more, until the destructor sets the
    // flag.
    void waitUntilStopping()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return stopping; });
    }

    // Handles one request from arrival to reply, on one of cpp-httplib's worker threads, so
    // several calls can run at once. The request is logged before its handler runs, and any delay
    // or hold comes after the handler has made the reply.
    void serve(const httplib::Request& request, httplib::Response& response)
    {
        // Recorded before Accept-Encoding is erased below, so the log and the handlers still see
        // what the client sent.
        RecordedRequest recorded = record(request);
        // The reply goes out as the exact scripted bytes: left to itself the server would compress it
        // for a client that accepts that (Brotli at its slowest setting), which changes what a test of
        // sizes sees and takes seconds for a large body. The request object is the server's own,
        // not const; only the view handed to handlers is.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        quint64 releasesAtArrival = 0;
        {
            // The log entry and the release count belong to one locked step. Were the count read
            // later, a release sent in between would look like an old one, and the reply would
            // wait for another.
            std::lock_guard lock(mutex);
            log.append(recorded);
            releasesAtArrival = releases;
            // A client that gave up a waiting request before sending this one is seen to have done so first.
            sweepAbandoned();
        }
        // Wakes waitForRequests before the handler runs, so a test can see a request whose reply
        // is still held.
        changed.notify_all();
        const Reply reply = handlerFor(recorded.method, recorded.path)(recorded);
        if (!waitToSend(reply, request, recorded, releasesAtArrival)) {
            // Reached on shutdown or when the client has gone; the scripted reply is dropped.
            response.status = 503;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name.toStdString(), value.toStdString());
        const std::string contentType = reply.contentType.toStdString();
        // Only the faults copy their half of the body.
        const auto halfOfBody = [&reply] { return reply.body.left(reply.body.size() / 2).toStdString(); };
        switch (reply.fault) {
        case Reply::Fault::None:
            // An empty block cannot be repeated, and the modulo below would divide by zero, so it
            // falls through to an empty body.
            if (reply.repeatedLength && !reply.body.isEmpty()) {
                response.set_content_provider(size_t(*reply.repeatedLength), contentType,
                                              [block = reply.body.toStdString()](size_t offset, size_t length,
                                                                                 httplib::DataSink& sink) {
                                                  // Sends at most the rest of one block per call, and
                                                  // the provider is called again until the length is
                                                  // reached. A block of 4 bytes with length 10 goes
                                                  // out as 4, 4 and 2; an offset of 6 would start at
                                                  // byte 2 of the block.
                                                  const size_t start = offset % block.size();
                                                  return sink.write(block.data() + start,
                                                                    std::min(length, block.size() - start));
                                              });
            } else if (!reply.body.isEmpty()) {
                // Written straight from the reply's shared bytes: a copy of a body of megabytes into fresh
                // memory for every request would make the server the slow side of a transfer.
                response.set_content_provider(size_t(reply.body.size()), contentType,
                                              [body = reply.body](size_t offset, size_t length,
                                                                  httplib::DataSink& sink) {
                                                  return sink.write(body.constData() + offset,
                                                                    std::min(length, size_t(body.size()) - offset));
                                              });
            } else {
                response.set_content(std::string(), contentType);
            }
            break;
        case Reply::Fault::TruncatedBody:
            // Announces the full length but sends half, then returning false breaks the transfer
            // off: a body of 10 bytes is announced as 10 and ends after 5.
            response.set_content_provider(size_t(reply.body.size()), contentType,
                                          [half = halfOfBody()](size_t, size_t, httplib::DataSink& sink) {
                                              sink.write(half.data(), half.size());
                                              return false;
                                          });
            break;
        case Reply::Fault::ClosedMidBody:
            // No length is announced here. The first call sends half the body as a chunk; the next
            // sees an offset above zero and fails, so the closing chunk that would mark a complete
            // body is not sent.
            response.set_chunked_content_provider(contentType,
                                                  [half = halfOfBody()](size_t offset, httplib::DataSink& sink) {
                                                      if (offset > 0)
                                                          return false;
                                                      sink.write(half.data(), half.size());
                                                      return true;
                                                  });
            break;
        case Reply::Fault::Chunked:
            if (reply.repeatedLength && !reply.body.isEmpty()) {
                response.set_chunked_content_provider(
                    contentType, [block = reply.body.toStdString(), length = size_t(*reply.repeatedLength)](
                                     size_t offset, httplib::DataSink& sink) {
                        // Each call sends one block from its start. That lines up because the
                        // offset grows by whole blocks until the last, shortened one, after which
                        // done() ends the body properly.
                        if (offset < length)
                            sink.write(block.data(), std::min(block.size(), length - offset));
                        else
                            sink.done();
                        return true;
                    });
                break;
            }
            response.set_chunked_content_provider(
                contentType, [whole = reply.body.toStdString()](size_t offset, httplib::DataSink& sink) {
                    // Pieces of at most 4096 bytes: a body of 10000 goes out as 4096, 4096 and
                    // 1808, then the closing chunk.
                    if (offset < whole.size())
                        sink.write(whole.data() + offset, std::min<size_t>(4096, whole.size() - offset));
                    else
                        sink.done();
                    return true;
                });
            break;
        case Reply::Fault::Stalled:
            if (reply.repeatedLength) {
                // Announces the whole repeated length, sends a single block and then goes silent
                // with the connection still open, so the client meets a stall and not an end.
                response.set_content_provider(size_t(*reply.repeatedLength), contentType,
                                              [this, block = reply.body.toStdString()](size_t, size_t,
                                                                                       httplib::DataSink& sink) {
                                                  sink.write(block.data(), block.size());
                                                  waitUntilStopping();
                                                  return false;
                                              });
                break;
            }
            response.set_content_provider(size_t(reply.body.size()), contentType,
                                          [this, half = halfOfBody()](size_t, size_t, httplib::DataSink& sink) {
                                              sink.write(half.data(), half.size());
                                              waitUntilStopping();
                                              return false;
                                          });
            break;
        }
    }
};

FixtureServer::FixtureServer() : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options) : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    state.host = options.host;
    state.scheme = options.tls ? QStringLiteral("https") : QStringLiteral("http");
    // Answers whatever no route matches, until setFallback replaces it.
    state.fallback = [](const RecordedRequest&) {
        return Reply::json(404, R"({"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"})");
    };
    if (options.tls) {
        // Copied into the callback, which therefore does not depend on the lifetime of the
        // options.
        const TLSIdentity identity = *options.tls;
        state.server = std::make_unique<httplib::SSLServer>(
            [identity](SSL_CTX& context) { return loadIdentity(context, identity); });
    } else {
        state.server = std::make_unique<httplib::Server>();
    }
    if (!state.server->is_valid())
        throw std::runtime_error("fixture server: invalid TLS identity");

    // Short keep-alive so that stopping never waits long for an idle client connection.
    state.server->set_keep_alive_timeout(1);
    // A reply's headers and body are separate writes: with Nagle's algorithm the second waits for the
    // client's delayed acknowledgement of the first, about 40 ms on every reused connection.
    state.server->set_tcp_nodelay(true);
    // The reference to the state stays good because the destructor joins the listener before the
    // state can go, and the listener ends only after its workers have.
    const auto serve = [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, response);
    };
    // One pattern for each method sends everything to serve, so matching is left to handlerFor.
    // cpp-httplib passes HEAD requests to the GET handlers, which is how they arrive there.
    const std::string everything = ".*";
    state.server->Get(everything, serve);
    state.server->Post(everything, serve);
    state.server->Put(everything, serve);
    state.server->Patch(everything, serve);
    state.server->Delete(everything, serve);
    state.server->Options(everything, serve);

    const std::string host = options.host.toStdString();
    // Port 0 lets the system choose a free port, and the chosen number is what port() and origin()
    // report. A failed bind gives -1 either way.
    if (options.port == 0) {
        state.port = state.server->bind_to_any_port(host);
    } else {
        state.port = state.server->bind_to_port(host, options.port) ? options.port : -1;
    }
    if (state.port <= 0)
        throw std::runtime_error("fixture server: cannot bind " + host);
    state.listener = std::thread([&state] {
        state.server->listen_after_bind();
        state.listenerEnded = true;
    });
    // stop() does nothing to a server that is not yet running, so never hand out one that is not.
    while (!state.server->is_running() && !state.listenerEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!state.server->is_running()) {
        // The destructor does not run when a constructor throws, and destroying a thread that was
        // not joined would end the process.
        state.listener.join();
        throw std::runtime_error("fixture server: cannot listen on " + host);
    }
}

// The order matters: waiting and stalled replies must be woken first, because the listener cannot
// finish while a worker is still inside one, and the join would then never return.
FixtureServer::~FixtureServer()
{
    {
        // Set under the mutex, so that a thread between testing the flag and falling asleep cannot
        // miss the notification.
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    m_state->server->stop();
    m_state->listener.join();
}

int FixtureServer::port() const
{
    return m_state->port;
}

QString FixtureServer::origin() const
{
    const QString host = QString::fromLatin1(m_state->host);
    const QString bracketed = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3").arg(m_state->scheme, bracketed).arg(m_state->port);
}

// A star at the end makes a prefix route and is cut off; anywhere else it is an ordinary
// character. Registering the same method and path again replaces the handler, also while the
// server runs, but a request that already has its handler keeps the old one.
void FixtureServer::route(QByteArray method, QByteArray path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    if (path.endsWith('*')) {
        path.chop(1);
        m_state->prefixRoutes[{method, path}] = std::move(handler);
    } else {
        m_state->exactRoutes[{method, path}] = std::move(handler);
    }
}

void FixtureServer::reply(QByteArray method, QByteArray path, Reply reply)
{
    route(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

// Gives the replies out in order and then repeats the last: for A and B, the requests get A, B, B
// and so on. The position moves with each request that reaches the route, whichever client sent
// it.
void FixtureServer::replies(QByteArray method, QByteArray path, QList<Reply> replies)
{
    // Checked here because the handler always reads an element, which an empty list does not have.
    if (replies.isEmpty())
        throw std::invalid_argument("fixture server: no replies");
    struct Script {
        // The script needs its own lock, since handlers run on several threads without the state's
        // mutex.
        std::mutex mutex;
        QList<Reply> replies;
        qsizetype next = 0;
    };
    // handlerFor copies the handler for every request; the shared pointer makes all copies advance
    // the same position.
    auto script = std::make_shared<Script>();
    script->replies = std::move(replies);
    route(std::move(method), std::move(path), [script](const RecordedRequest&) {
        std::lock_guard lock(script->mutex);
        const Reply reply = script->replies.at(script->next);
        script->next = std::min(script->next + 1, script->replies.size() - 1);
        return reply;
    });
}

void FixtureServer::setFallback(Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->fallback = std::move(handler);
}

// Returns a snapshot: requests that arrive later do not appear in it.
QList<RecordedRequest> FixtureServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->log;
}

qsizetype FixtureServer::requestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->log.size();
}

// Counts by the path without the query, so a prefix that contains a question mark and parameters
// does not match on them.
qsizetype FixtureServer::requestCount(QByteArrayView prefix) const
{
    std::lock_guard lock(m_state->mutex);
    return std::count_if(m_state->log.cbegin(), m_state->log.cend(),
                         [prefix](const RecordedRequest& request) { return request.path.startsWith(prefix); });
}

// Empties the log only. Waiting and abandoned requests stay, and waitForRequests counts from zero
// again.
void FixtureServer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->log.clear();
}

// The count is the size of the whole log, not of what arrives after the call, so it returns at
// once if enough requests are already there. False means the time ran out.
bool FixtureServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->log.size() >= count; });
}

// Counts only replies held back by a delay or a hold, on exactly this path. One whose client has
// left is not counted, even before its thread has erased it.
qsizetype FixtureServer::waiting(QByteArrayView path) const
{
    std::lock_guard lock(m_state->mutex);
    return std::count_if(m_state->waiting.cbegin(), m_state->waiting.cend(),
                         [&](const State::Waiting& entry) { return !entry.abandoned && entry.request.path == path; });
}

QList<RecordedRequest> FixtureServer::abandoned() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->abandoned;
}

// The count covers all abandoned requests since the server started, as clearRequests does not
// touch them.
bool FixtureServer::waitForAbandoned(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->abandoned.size() >= count; });
}

// Lets go every reply whose request was logged before this call, once its delay is also over. It
// is not saved up for later: a request that arrives when the count is already 3 waits until it
// becomes 4.
void FixtureServer::releaseHeld()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->releases;
    }
    m_state->changed.notify_all();
}

} // namespace NBFixture
