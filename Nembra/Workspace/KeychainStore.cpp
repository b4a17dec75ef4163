#include "Nembra/Workspace/KeychainStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <memory>

namespace Nembra {

namespace {

// QtKeychain reports its own error codes; the vault's statuses name the ones a user can act on, and
// keep any other code as it is.
int statusOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoError: return KeychainStore::success;
    case QKeychain::EntryNotFound: return KeychainStore::notFound;
    case QKeychain::AccessDeniedByUser: return KeychainStore::cancelled;
    case QKeychain::AccessDenied: return KeychainStore::denied;
    case QKeychain::NoBackendAvailable: return KeychainStore::noService;
    default: return int(job.error());
    }
}

// Whether the Secret Service's default collection is locked. Its lookup answers "not found" when the
// user dismisses the unlock prompt, which must not pass for a keychain without the item.
// Asked as a plain property read: an interface object would introspect the service and keep what it read
// for the whole process.
bool defaultCollectionLocked()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                      QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5'000);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && answer.arguments().first().value<QDBusVariant>().variant().toBool();
}

// QtKeychain reaches the Secret Service, or KWallet, over the session bus; when neither is running nor
// can be started it never finishes its job, so that case is told apart before a job is made.
bool keychainServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                               QStringLiteral("org.kde.kwalletd5")};
    const QStringList activatable = names->activatableServiceNames().value();
    for (const QString& service : services) {
        if (names->isServiceRegistered(service).value() || activatable.contains(service))
            return true;
    }
    return false;
}

template <typename Job>
std::unique_ptr<Job> prepared(const QString& service, const QString& account)
{
    auto job = std::make_unique<Job>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

template <typename Job>
QCoro::Task<> finish(Job& job)
{
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

} // namespace

SystemKeychain::SystemKeychain(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

QCoro::Task<KeychainStore::Reading> SystemKeychain::read()
{
    if (!keychainServiceAvailable())
        co_return Reading{noService, {}};
    auto job = prepared<QKeychain::ReadPasswordJob>(m_service, m_account);
    co_await finish(*job);
    const int status = statusOf(*job);
    if (status == notFound && defaultCollectionLocked())
        co_return Reading{cancelled, {}};
    co_return Reading{status, job->binaryData()};
}

QCoro::Task<int> SystemKeychain::write(QByteArray data)
{
    if (!keychainServiceAvailable())
        co_return noService;
    auto job = prepared<QKeychain::WritePasswordJob>(m_service, m_account);
    job->setBinaryData(data);
    co_await finish(*job);
    co_return statusOf(*job);
}

QCoro::Task<int> SystemKeychain::remove()
{
    if (!keychainServiceAvailable())
        co_return noService;
    auto job = prepared<QKeychain::DeletePasswordJob>(m_service, m_account);
    co_await finish(*job);
    co_return statusOf(*job);
}

} // namespace Nembra
