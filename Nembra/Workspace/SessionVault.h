#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Workspace/KeychainStore.h"
#include "NBCore/Errors/NBError.h"

#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// A keychain operation that failed, with the keychain's status.
class KeychainTurns;

class VaultError : public NBCore::NBError {
public:
    explicit VaultError(int status);
    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// The signed-in session of the application's one account, kept in one keychain item so that the next
// start signs the user in again. Each save overwrites the previous session; only sign-out removes it.
// Copies share one queue: their operations reach the keychain one at a time, in the order they were
// asked for, however long the keychain holds one of them.
class SessionVault {
public:
    // The item that holds the session.
    static const QString service;
    static const QString account;

    // The system keychain's item.
    SessionVault();
    explicit SessionVault(std::shared_ptr<KeychainStore> store);

    // The stored session, or none when there is no item. Throws VaultError, or DecodeError when the
    // item holds neither a session nor a bare account.
    QCoro::Task<std::optional<LoginSession>> load() const;
    // Throws VaultError. When `wanted` says no once the keychain took the session (its owner gave it up
    // meanwhile), the item is removed again before any later operation reaches the keychain.
    QCoro::Task<> save(LoginSession session, std::function<bool()> wanted = {}) const;
    // Clearing an empty vault succeeds. Throws VaultError.
    QCoro::Task<> clear() const;

private:
    std::shared_ptr<KeychainStore> m_store;
    std::shared_ptr<KeychainTurns> m_turns;
};

} // namespace Nembra
