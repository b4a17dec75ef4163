#include "Nembra/Workspace/MessageCache.h"

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <coroutine>
#include <functional>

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

// Awaiting it runs the work on the queue and resumes the caller on its own thread with the result.
template <typename T>
class QueuedWork {
public:
    QueuedWork(QThreadPool& queue, std::function<T()> work) : m_queue(queue), m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The awaiter lives in the suspended caller's frame until it resumes, so the queue may use it.
        m_queue.start([this, waiting] {
            m_result.emplace(m_work());
            QMetaObject::invokeMethod(m_context.get(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    T await_resume() { return std::move(*m_result); }

private:
    QThreadPool& m_queue;
    std::function<T()> m_work;
    std::optional<T> m_result;
    // Lives in the caller's thread: the resumption is delivered there.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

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
                const QByteArray bytes = entry.readAll();
                entry.close();
                try {
                    if (!bytes.isEmpty())
                        cached = NBCore::Decoding::parse<CachedHistory>(bytes);
                } catch (const std::exception&) {
                }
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
    // GCC 12 destroys temporaries of a co_await expression twice: the awaitable is built beforehand.
    QueuedWork<QHash<QString, CachedHistory>> work(*m_queue, std::move(reading));
    co_return co_await std::move(work);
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
    std::function<bool()> removal = [root] {
        const QFileInfo info(root);
        if (!info.exists() && !info.isSymLink())
            return true;
        if (info.isDir() && !info.isSymLink())
            return QDir(root).removeRecursively();
        return QFile::remove(root);
    };
    QueuedWork<bool> work(*m_queue, std::move(removal));
    const bool removed = co_await std::move(work);
    if (!removed)
        throw CacheError(root);
}

void MessageCache::waitForDone() const
{
    m_queue->waitForDone();
}

} // namespace Nembra
