#include "Nembra/Workspace/KeychainStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace Nembra {

namespace {

// QtKeychain reports its own error codes; the vault's statuses use 0 for success and notFound for a
// missing item, so only those two are translated and every other code is shown as it is.
int statusOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoError: return KeychainStore::success;
    case QKeychain::EntryNotFound: return KeychainStore::notFound;
    default: return int(job.error());
    }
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
    auto job = prepared<QKeychain::ReadPasswordJob>(m_service, m_account);
    co_await finish(*job);
    co_return Reading{statusOf(*job), job->binaryData()};
}

QCoro::Task<int> SystemKeychain::write(QByteArray data)
{
    auto job = prepared<QKeychain::WritePasswordJob>(m_service, m_account);
    job->setBinaryData(data);
    co_await finish(*job);
    co_return statusOf(*job);
}

QCoro::Task<int> SystemKeychain::remove()
{
    auto job = prepared<QKeychain::DeletePasswordJob>(m_service, m_account);
    co_await finish(*job);
    co_return statusOf(*job);
}

} // namespace Nembra
