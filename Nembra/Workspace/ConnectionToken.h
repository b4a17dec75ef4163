#pragma once

#include <QObject>
#include <QUuid>

#include <chrono>
#include <memory>

#include <QCoro/QCoroTask>

namespace Nembra {

// What a connection is bound to: the signed-in account, the cache epoch and the user's retry token.
// A change of any part ends the connection and starts a new one.
struct ConnectionKey {
    QUuid account;
    QUuid epoch;
    QUuid retry;
    bool operator==(const ConnectionKey&) const = default;
};

// Coroutines cannot be cancelled from outside, so a connection carries this token and checks it, and
// its key against the workspace's, after every suspension.
class ConnectionToken : public QObject {
    Q_OBJECT
public:
    explicit ConnectionToken(ConnectionKey key) : m_key(key) {}
    const ConnectionKey& key() const { return m_key; }
    bool cancelled() const { return m_cancelled; }
    // Also wakes every pause of the connection at once.
    void cancel();

signals:
    void cancelledChanged();

private:
    ConnectionKey m_key;
    bool m_cancelled = false;
};

// Waits on a monotonic clock; a cancellation of the token ends the wait at once. Returns false when
// the wait was cut short (or the token was already cancelled).
QCoro::Task<bool> pause(std::shared_ptr<ConnectionToken> token, std::chrono::milliseconds duration);

} // namespace Nembra
