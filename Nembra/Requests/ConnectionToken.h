#pragma once

#include "NBCore/APIClient/Cancellation.h"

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
// its key against the workspace's, after every suspension. Cancelling it also wakes every pause of the
// connection and aborts every request that carries it.
class ConnectionToken : public NBCore::Cancellation {
    Q_OBJECT
public:
    explicit ConnectionToken(ConnectionKey key) : m_key(key) {}
    const ConnectionKey& key() const { return m_key; }

private:
    ConnectionKey m_key;
};

// Waits on a monotonic clock; a cancellation of the token ends the wait at once. Returns false when
// the wait was cut short (or the token was already cancelled).
QCoro::Task<bool> pause(std::shared_ptr<ConnectionToken> token, std::chrono::milliseconds duration);

} // namespace Nembra
