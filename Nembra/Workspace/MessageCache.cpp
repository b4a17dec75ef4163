#include "Nembra/Workspace/MessageCache.h"

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

namespace Nembra {

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The cache directory could not be deleted.
class CacheError : public NBCore::NBError {
public:
    explicit CacheError(const QString& path) : NBError(QStringLiteral("无法删除消息缓存：%1").arg(path)) {}
};

// Creates the folder and every missing parent, each new one owner-only; existing ones keep theirs.
bool makeOwnerOnlyPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeOwnerOnlyPath(parent))
        return false;
    return QDir().mkdir(path, ownerOnly) || QFileInfo(path).isDir();
}

// Runs the work on the queue; the returned future carries its result to the awaiting caller.
template <typename T, typename Work>
QFuture<T> enqueue(QThreadPool& queue, Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    queue.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

MessageCache::MessageCache(QString directory) : m_directory(std::move(directory)), m_queue(new QThreadPool)
{
    m_queue->setMaxThreadCount(1);
    m_queue->setObjectName(QStringLiteral("Nembra.messageCache"));
}

MessageCache::~MessageCache()
{
    m_queue->waitForDone();
}

QString MessageCache::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/dir.iruzud.desktop/RoomMessages");
}

QString MessageCache::accountDirectory(const QUuid& account) const
{
    return m_directory + QLatin1Char('/') + NBCore::Encoding::uuidText(account);
}

QString MessageCache::file(const QString& room, const QUuid& account) const
{
    const QByteArray digest = QCryptographicHash::hash(room.toUtf8(), QCryptographicHash::Sha256).toHex();
    return accountDirectory(account) + QLatin1Char('/') + QString::fromLatin1(digest);
}

void MessageCache::save(NBCore::ChatRoom room, const QUuid& account, bool requiresDirectory) const
{
    const QString path = file(room.id(), account);
    m_queue->start([room = std::move(room), path, requiresDirectory] {
        std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
        if (!cached) {
            QFile::remove(path);
            return;
        }
        if (requiresDirectory)
            cached->requiresDirectory = true;
        bool written = makeOwnerOnlyPath(QFileInfo(path).absolutePath());
        if (written) {
            QSaveFile target(path);
            written = target.open(QIODevice::WriteOnly)
                && target.write(NBCore::JSONValue(cached->toJSON()).serialize()) >= 0 && target.commit();
        }
        if (!written)
            QFile::remove(path);
    });
}

QCoro::Task<QHash<QString, CachedHistory>> MessageCache::read(QUuid account, QSet<QString> joined) const
{
    const QString folder = accountDirectory(account);
    auto reading = [this, folder, account, joined = std::move(joined)] {
        QHash<QString, CachedHistory> usable;
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            const QString path = folder + QLatin1Char('/') + name;
            QFile entry(path);
            std::optional<CachedHistory> cached;
            if (QFileInfo(path).isFile() && entry.open(QIODevice::ReadOnly)) {
                try {
                    cached = NBCore::Decoding::parse<CachedHistory>(entry.readAll());
                } catch (const std::exception&) {
                }
                entry.close();
            }
            if (cached && joined.contains(cached->roomID) && file(cached->roomID, account) == path) {
                usable.insert(cached->roomID, std::move(*cached));
                continue;
            }
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        return usable;
    };
    co_return co_await enqueue<QHash<QString, CachedHistory>>(*m_queue, std::move(reading));
}

void MessageCache::remove(const QString& room, const QUuid& account) const
{
    m_queue->start([path = file(room, account)] { QFile::remove(path); });
}

void MessageCache::removeAccount(const QUuid& account) const
{
    m_queue->start([folder = accountDirectory(account)] { QDir(folder).removeRecursively(); });
}

QCoro::Task<> MessageCache::clear() const
{
    const QString root = m_directory;
    const bool removed = co_await enqueue<bool>(*m_queue, [root] {
        const QFileInfo info(root);
        if (!info.exists() && !info.isSymLink())
            return true;
        if (info.isDir() && !info.isSymLink())
            return QDir(root).removeRecursively();
        return QFile::remove(root);
    });
    if (!removed)
        throw CacheError(root);
}

void MessageCache::waitForDone() const
{
    m_queue->waitForDone();
}

} // namespace Nembra
