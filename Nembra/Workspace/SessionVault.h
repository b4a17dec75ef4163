#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Workspace/KeychainStore.h"
#include "NBCore/Errors/NBError.h"

#include <memory>
#include <optional>

namespace Nembra {

// A keychain operation that failed, with the keychain's status.
class VaultError : public NBCore::NBError {
public:
    explicit VaultError(int status);
    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// The signed-in session of the application's one account, kept in one keychain item so that the next
// start signs the user in again. Each save overwrites the previous session; only sign-out removes it.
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
    // Throws VaultError.
    QCoro::Task<> save(LoginSession session) const;
    // Clearing an empty vault succeeds. Throws VaultError.
    QCoro::Task<> clear() const;

private:
    std::shared_ptr<KeychainStore> m_store;
};

} // namespace Nembra
