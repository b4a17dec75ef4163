#include "Nembra/Workspace/KeychainStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <algorithm>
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

// A D-Bus call answered on the event loop: the GUI thread never waits for the bus. An answer that
// never comes ends with the call's timeout as an error.
QCoro::Task<QDBusMessage> ask(QDBusMessage message)
{
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, 5'000));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

// Whether the Secret Service holds the item behind a lock. Its lookup answers "not found" when the user
// dismisses the unlock prompt, or when no prompt can be shown, which must not pass for a keychain
// without the item; a locked keyring that has no such item is simply empty. Items are found by their
// attributes (QtKeychain's "server" and "user") even while locked.
QCoro::Task<bool> lockedItemExists(QString service, QString account)
{
    QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                         QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), service},
                                                        {QStringLiteral("user"), account}});
    const QDBusMessage answer = co_await ask(search);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2)
        co_return false;
    co_return !qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(1)).isEmpty();
}

// QtKeychain reaches the Secret Service, or KWallet, over the session bus; when neither is running nor
// can be started it never finishes its job, so that case is told apart before a job is made.
QCoro::Task<bool> keychainServiceAvailable()
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false;
    const auto busCall = [](const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), method);
    };
    const QDBusMessage listed = co_await ask(busCall(QStringLiteral("ListNames")));
    const QDBusMessage activatable = co_await ask(busCall(QStringLiteral("ListActivatableNames")));
    QStringList names;
    for (const QDBusMessage& answer : {listed, activatable}) {
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
            names += answer.arguments().first().toStringList();
    }
    const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                               QStringLiteral("org.kde.kwalletd5")};
    co_return std::any_of(services.begin(), services.end(), [&](const QString& service) { return names.contains(service); });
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
    if (!co_await keychainServiceAvailable())
        co_return Reading{noService, {}};
    auto job = prepared<QKeychain::ReadPasswordJob>(m_service, m_account);
    co_await finish(*job);
    const int status = statusOf(*job);
    if (status == notFound && co_await lockedItemExists(m_service, m_account))
        co_return Reading{locked, {}};
    co_return Reading{status, job->binaryData()};
}

QCoro::Task<int> SystemKeychain::write(QByteArray data)
{
    if (!co_await keychainServiceAvailable())
        co_return noService;
    auto job = prepared<QKeychain::WritePasswordJob>(m_service, m_account);
    job->setBinaryData(data);
    co_await finish(*job);
    co_return statusOf(*job);
}

QCoro::Task<int> SystemKeychain::remove()
{
    if (!co_await keychainServiceAvailable())
        co_return noService;
    auto job = prepared<QKeychain::DeletePasswordJob>(m_service, m_account);
    co_await finish(*job);
    co_return statusOf(*job);
}

} // namespace Nembra
