#include "Nembra/Workspace/SessionVault.h"

namespace Nembra {

VaultError::VaultError(int status)
    : NBError(QStringLiteral("无法访问系统钥匙串（%1），请解锁设备后重试。").arg(status)), m_status(status)
{
}

const QString SessionVault::service = QStringLiteral("gzu.ycdyzq.dzp.ldkompo");
const QString SessionVault::account = QStringLiteral("current");

SessionVault::SessionVault()
    : SessionVault(std::make_shared<SystemKeychain>(service, account))
{
}

SessionVault::SessionVault(std::shared_ptr<KeychainStore> store)
    : m_store(std::move(store))
{
}

QCoro::Task<std::optional<LoginSession>> SessionVault::load() const
{
    const KeychainStore::Reading reading = co_await m_store->read();
    if (reading.status == KeychainStore::notFound)
        co_return std::nullopt;
    if (reading.status != KeychainStore::success)
        throw VaultError(reading.status);
    if (reading.data.isEmpty())
        throw VaultError(KeychainStore::success);
    co_return LoginSession::fromStored(reading.data);
}

QCoro::Task<> SessionVault::save(LoginSession session) const
{
    const int status = co_await m_store->write(NBCore::JSONValue(session.toJSON()).serialize());
    if (status != KeychainStore::success)
        throw VaultError(status);
}

QCoro::Task<> SessionVault::clear() const
{
    const int status = co_await m_store->remove();
    if (status != KeychainStore::success && status != KeychainStore::notFound)
        throw VaultError(status);
}

} // namespace Nembra
