#include "Nembra/Workspace/MessageCache.h"

#include "Nembra/Requests/QueuedWork.h"

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

enum class FolderState { Fit, Missing, Unfit };

// A folder of ours: a real directory (not a symlink) owned by the user. Its mode becomes 0700, so that
// nobody else can plant or swap entries in it.
FolderState checkFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FolderState::Missing : FolderState::Unfit;
    struct stat status {};
    const bool fit = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && ((status.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return fit ? FolderState::Fit : FolderState::Unfit;
}

// The contents of a cache file of ours: a regular file (not a symlink) of the user's that nobody else
// may read or write. None for anything else.
std::optional<QByteArray> ownFileContents(const QString& path)
{
    // Non-blocking, so that a planted FIFO cannot stall the queue.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

// Removes the entry itself: a folder with what is in it, anything else (a symlink included) as it is.
// Never follows a link, at the top or below.
void removeEntry(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return;
    // QDir::removeRecursively() removes links inside as links.
    if (S_ISDIR(status.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(name.constData());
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

std::optional<QString> MessageCache::usableAccountFolder(const QUuid& account, bool create) const
{
    if (m_off)
        return std::nullopt;
    for (const QString& folder : {m_directory, accountDirectory(account)}) {
        FolderState state = checkFolder(folder);
        if (state == FolderState::Missing && create) {
            // The folders above the cache are the user's own business; only missing ones are made.
            if (makeOwnerOnlyPath(QFileInfo(folder).absolutePath()))
                ::mkdir(QFile::encodeName(folder).constData(), 0700);
            state = checkFolder(folder);
        }
        if (state == FolderState::Unfit)
            m_off = true;
        if (state != FolderState::Fit)
            return std::nullopt;
    }
    return accountDirectory(account);
}

void MessageCache::save(NBCore::ChatRoom room, const QUuid& account, bool requiresDirectory) const
{
    const QString path = file(room.id(), account);
    m_queue->start([this, room = std::move(room), account, path, requiresDirectory] {
        std::optional<CachedHistory> cached = RoomHistory::cachedHistory(room);
        if (!usableAccountFolder(account, cached.has_value()))
            return;
        if (!cached) {
            removeEntry(path);
            return;
        }
        // QSaveFile would write through a link planted in its place; a file of ours it replaces whole.
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
            removeEntry(path);
        if (requiresDirectory)
            cached->requiresDirectory = true;
        const QByteArray bytes = NBCore::JSONValue(cached->toJSON()).serialize();
        QSaveFile target(path);
        // Owner-only before the first byte goes in. Unbuffered and counted, since Qt would commit a file
        // cut short by a full disk: it reports a short write as a success, and a failed flush on closing
        // not at all.
        const bool written = target.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            && target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && target.write(bytes) == bytes.size() && target.commit();
        // The earlier snapshot goes too: it may keep the content of a message redacted since, or lack the
        // mark of a room whose visibility has come to depend on the directory. The next write of the room
        // tries again.
        if (!written)
            removeEntry(path);
    });
}

QCoro::Task<QHash<QString, CachedHistory>> MessageCache::read(QUuid account, QSet<QString> joined) const
{
    auto reading = [this, account, joined = std::move(joined)] {
        QHash<QString, CachedHistory> usable;
        const std::optional<QString> folder = usableAccountFolder(account, false);
        if (!folder)
            return usable;
        const QStringList entries =
            QDir(*folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            const QString path = *folder + QLatin1Char('/') + name;
            std::optional<CachedHistory> cached;
            if (const std::optional<QByteArray> bytes = ownFileContents(path); bytes && !bytes->isEmpty()) {
                try {
                    cached = NBCore::Decoding::parse<CachedHistory>(*bytes);
                } catch (const std::exception&) {
                }
            }
            if (cached && joined.contains(cached->roomID) && file(cached->roomID, account) == path) {
                usable.insert(cached->roomID, std::move(*cached));
                continue;
            }
            removeEntry(path);
        }
        return usable;
    };
    // GCC 12 destroys temporaries of a co_await expression twice: the awaitable is built beforehand.
    QueuedWork<QHash<QString, CachedHistory>> work(*m_queue, std::move(reading));
    co_return co_await std::move(work);
}

void MessageCache::remove(const QString& room, const QUuid& account) const
{
    m_queue->start([this, account, path = file(room, account)] {
        if (usableAccountFolder(account, false))
            removeEntry(path);
    });
}

void MessageCache::removeAccount(const QUuid& account) const
{
    m_queue->start([this, folder = accountDirectory(account)] {
        if (!m_off && checkFolder(m_directory) == FolderState::Fit)
            removeEntry(folder);
    });
}

void MessageCache::removeAccountsExcept(const QSet<QUuid>& kept) const
{
    QSet<QString> names;
    for (const QUuid& account : kept)
        names.insert(NBCore::Encoding::uuidText(account));
    m_queue->start([this, names] {
        if (m_off || checkFolder(m_directory) != FolderState::Fit)
            return;
        const QStringList entries =
            QDir(m_directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            if (!names.contains(name))
                removeEntry(m_directory + QLatin1Char('/') + name);
        }
    });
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
