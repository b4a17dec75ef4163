/*
 * Puts files into private folders on disk and hands them out as FileDownload objects, whose
 * lifetime is that of the folder. Bytes arrive in one of three ways: all at once through
 * previewing, piece by piece through temporary, append and finish, or from the network through
 * downloadFile, which both localFile overloads end in. Folder::withFile creates the folder and
 * file for all three. A file that should outlive its object has to leave the folder through
 * moveTo.
 */
#include "NBCore/APIClient/FileDownload.h"

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/Files/WorkspaceFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NBCore {

namespace {

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Gives up ownership: the member becomes -1, so the destructor closes nothing.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Must directly follow the failed system call, before anything else can change errno.
[[noreturn]] void failWithErrno()
{
    throw LocalFileError(qt_error_string(errno));
}

// Opens the preview directory, creating it owner-only on first use. An existing entry that is a
// symlink, not a directory, or owned by another user is refused; one of ours that others may enter is
// closed to them, since they could otherwise rename or replace the folders inside it.
Descriptor openPreviewDirectory()
{
    const QByteArray path = QFile::encodeName(FileDownload::previewDirectory());
    // An entry that already exists is no failure here; the checks below decide whether it may be
    // used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        failWithErrno();
    Descriptor directory(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw LocalFileError(QStringLiteral("预览目录不是本账户的普通文件夹"));
        failWithErrno();
    }
    // Examines the opened descriptor instead of the path, so the directory that is checked is the
    // very one the caller goes on to use.
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0)
        failWithErrno();
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw LocalFileError(QStringLiteral("预览目录不是本账户的普通文件夹"));
    // Any group or other bit triggers the change: 0755 & 077 is 055, so the mode becomes 0700,
    // while 0700 & 077 is 0 and is left alone.
    if ((status.st_mode & 077) != 0 && ::fchmod(directory.get(), 0700) != 0)
        failWithErrno();
    return Descriptor(directory.release());
}

// The mode the user's new files get: what the umask leaves of 0666. Read from the process's status,
// since umask(2) can only be read by changing it.
mode_t usualMode()
{
    // Worked out once per process, so a later change of the umask is not noticed. The value is
    // octal: 0022 gives 0666 & ~0022 = 0644, and 0077 gives 0600. Without a readable Umask line
    // the result is 0644.
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:")) {
                    bool read = false;
                    const uint mask = line.mid(6).trimmed().toUInt(&read, 8);
                    if (read)
                        return mode_t(0666 & ~mask);
                }
        return mode_t(0644);
    }();
    return mode;
}

} // namespace

LocalFileError::LocalFileError(const QString& reason) : NBError(QStringLiteral("无法保存本地副本：") + reason) {}

// One fresh folder in the preview directory; removed with everything in it unless handed over.
struct FileDownload::Folder {
    QString path;

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }

    // Creates the folder and in it the new file `name`, open for writing and readable by us alone.
    static std::unique_ptr<Folder> withFile(const QString& name, QFile& file)
    {
        // The folder and the file are created relative to open descriptors, so replacing a path
        // component in the meantime cannot redirect them.
        const Descriptor previews = openPreviewDirectory();
        const QString folderName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QByteArray encodedFolder = QFile::encodeName(folderName);
        if (::mkdirat(previews.get(), encodedFolder.constData(), 0700) != 0)
            failWithErrno();
        // The path is set only after mkdirat succeeded, so the destructor removes nothing that
        // this call did not create. From here on each failure below removes the new folder.
        auto folder = std::make_unique<Folder>();
        folder->path = previewDirectory() + QLatin1Char('/') + folderName;
        Descriptor directory(::openat(previews.get(), encodedFolder.constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.get() < 0)
            failWithErrno();
        Descriptor descriptor(::openat(directory.get(), QFile::encodeName(name).constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (descriptor.get() < 0)
            failWithErrno();
        if (!file.open(descriptor.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
            throw LocalFileError(file.errorString());
        // The QFile closes the descriptor from now on; without the release it would be closed
        // twice. Until open succeeds, the Descriptor still owns it.
        descriptor.release();
        return folder;
    }
};

FileDownload::FileDownload(std::unique_ptr<Folder> folder, QString path, qint64 size)
    : m_folder(std::move(folder)), m_path(std::move(path)), m_size(size)
{
}

// Defined here because destroying the unique_ptr needs the complete Folder type. Members go in
// reverse order, so an open writer is closed before its folder is removed.
FileDownload::~FileDownload() = default;

const QString& FileDownload::previewDirectory()
{
    static const QString directory = QDir::tempPath() + QStringLiteral("/NembraFilePreviews");
    return directory;
}

std::shared_ptr<FileDownload> FileDownload::previewing(const QByteArray& data, const QString& name)
{
    if (!WorkspaceFile::safeName(name))
        throw APIError::invalidAddress();
    QFile file;
    std::unique_ptr<Folder> folder = Folder::withFile(name, file);
    if (file.write(data) != data.size() || !file.flush())
        throw LocalFileError(file.errorString());
    file.close();
    // Taken before the folder is moved into the new object, after which the local pointer is null.
    const QString path = folder->path + QLatin1Char('/') + name;
    return std::shared_ptr<FileDownload>(new FileDownload(std::move(folder), path, data.size()));
}

std::shared_ptr<FileDownload> FileDownload::temporary(const QString& name)
{
    if (!WorkspaceFile::safeName(name))
        throw APIError::invalidAddress();
    auto file = std::make_unique<QFile>();
    std::unique_ptr<Folder> folder = Folder::withFile(name, *file);
    const QString path = folder->path + QLatin1Char('/') + name;
    // The size stays 0 until finish reads it from the filled file.
    std::shared_ptr<FileDownload> made(new FileDownload(std::move(folder), path, 0));
    made->m_writer = std::move(file);
    return made;
}

bool FileDownload::append(QByteArrayView piece)
{
    // A short write counts as a failure, and so does a call after finish or on an object that
    // never had a writer.
    return m_writer && m_writer->write(piece.data(), piece.size()) == piece.size();
}

// Does nothing without a writer, so it may be called twice, and moveTo can call it for finished
// files too.
void FileDownload::finish()
{
    if (!m_writer)
        return;
    const bool flushed = m_writer->flush() && m_writer->error() == QFileDevice::NoError;
    // The reason and the size are read while the writer still exists; the reset destroys it and
    // closes the file.
    const QString reason = m_writer->errorString();
    m_size = m_writer->size();
    m_writer.reset();
    if (!flushed)
        throw LocalFileError(reason);
}

void FileDownload::moveTo(const QString& target)
{
    finish();
    // rename(2) replaces an existing target atomically, and fails across file systems.
    // The private copy is the owner's alone; the file the user keeps has the mode of their others.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) == 0) {
        ::chmod(QFile::encodeName(target).constData(), usualMode());
        return;
    }
    // EXDEV means the target lies on another file system, the one case in which copying helps. For
    // any other error the target is left alone and the error is reported.
    if (errno != EXDEV)
        failWithErrno();
    QFile source(m_path);
    QSaveFile copy(target);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
        throw LocalFileError(source.isOpen() ? copy.errorString() : source.errorString());
    // Copies at most 1 MiB at a time, so a file of 2.5 MiB takes three rounds and is never held
    // whole in memory. An empty piece before the end means that reading failed.
    while (!source.atEnd()) {
        const QByteArray piece = source.read(1 << 20);
        if (piece.isEmpty() || copy.write(piece) != piece.size()) {
            copy.cancelWriting();
            throw LocalFileError(copy.errorString());
        }
    }
    if (!copy.commit())
        throw LocalFileError(copy.errorString());
}

// Streams the body into a fresh private file, so the reply carries none of it. The sink refers to
// locals of this coroutine, which stay alive because the frame waits for send.
QCoro::Task<std::shared_ptr<FileDownload>> APIClient::downloadFile(HTTPRequest request, QString name)
{
    if (!WorkspaceFile::safeName(name))
        throw APIError::invalidAddress();
    // The folder exists from here on and goes away with `folder` on every failure and cancellation.
    QFile file;
    std::unique_ptr<FileDownload::Folder> folder = FileDownload::Folder::withFile(name, file);
    bool writeFailed = false;
    request.bodyLimit = ReplyLimit::fileOnDisk;
    // Straight to disk as the body arrives; anything but 200 is stopped at its first byte.
    request.bodySink = [&file, &writeFailed](int status, QByteArrayView piece) {
        if (status != 200)
            return false;
        if (file.write(piece.data(), piece.size()) != piece.size()) {
            // A refused piece ends the transfer without an exception, and the reply still says
            // 200. This flag is what tells a full disk from a complete file.
            writeFailed = true;
            return false;
        }
        return true;
    };
    const HTTPReply reply = co_await m_transport->send(std::move(request));
    if (writeFailed || !file.flush())
        throw LocalFileError(file.errorString());
    // The sink wrote nothing for such a status: a 404 leaves the file empty, and the folder is
    // removed as the error leaves this function.
    if (reply.status != 200)
        throw APIError::http(reply.status, reasonPhrase(reply.status));
    const qint64 size = file.size();
    file.close();
    const QString path = folder->path + QLatin1Char('/') + name;
    co_return std::shared_ptr<FileDownload>(new FileDownload(std::move(folder), path, size));
}

QCoro::Task<std::shared_ptr<FileDownload>> APIClient::localFile(AccountSession account, WorkspaceFile file)
{
    const std::optional<QString> name = file.localName();
    if (!name)
        throw APIError::invalidAddress();
    if (const WorkspaceFile::MatrixSource* attachment = file.matrixSource()) {
        // The task refers to account and name in this frame, so it has to be awaited here and not
        // handed back to the caller.
        const std::function<QCoro::Task<std::shared_ptr<FileDownload>>(QStringList)> fetch =
            [this, &account, &name](QStringList segments) {
                return downloadFile(fileRequest(account, segments, {}, true), *name);
            };
        co_return co_await media<std::shared_ptr<FileDownload>>(attachment->uri, QStringLiteral("download"), fetch);
    }
    co_return co_await downloadFile(fileRequest(account, file.path(), file.query(), false), *name);
}

// A team file comes through the dashboard, so the account needs a dashboard session. Directories
// and empty paths are refused before any request is built.
QCoro::Task<std::shared_ptr<FileDownload>> APIClient::localFile(AccountSession account, TeamFile file)
{
    if (file.directory || file.components.isEmpty() || !TeamFile::valid(file.components))
        throw APIError::invalidAddress();
    const QStringList route{QStringLiteral("nembra"), QStringLiteral("collaboration-files")};
    const QMap<QString, QString> query{{QStringLiteral("team"), file.team}, {QStringLiteral("key"), file.key()}};
    // Team and key travel in the query, so the route itself stays fixed whatever the file is
    // called.
    HTTPRequest request = dashboardURLRequest(account, route, query);
    co_return co_await downloadFile(std::move(request), file.name());
}

} // namespace NBCore
