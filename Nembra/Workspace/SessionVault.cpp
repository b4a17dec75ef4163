#include "Nembra/Workspace/SessionVault.h"

namespace Nembra {

namespace {

QString describe(int status)
{
    switch (status) {
    case KeychainStore::success: return QStringLiteral("系统钥匙串中的登录信息是空的，请重新登录。");
    case KeychainStore::cancelled: return QStringLiteral("系统钥匙串的解锁已取消，请解锁钥匙串后重试。");
    case KeychainStore::denied: return QStringLiteral("系统钥匙串拒绝了访问，请解锁设备后重试。");
    case KeychainStore::locked: return QStringLiteral("系统钥匙串已锁定，请解锁设备后重试。");
    case KeychainStore::noService: return QStringLiteral("没有可用的系统钥匙串服务，请启动钥匙串服务后重试。");
    default: return QStringLiteral("系统钥匙串未能完成操作，请解锁设备后重试。");
    }
}

} // namespace

VaultError::VaultError(int status)
    : NBError(describe(status)), m_status(status)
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
