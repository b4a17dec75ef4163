#include "Nembra/Timeline/ComposerFiles.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Requests/QueuedWork.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/FileDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace Nembra::ComposerFiles {

namespace {

// The composer's own pool: copying a large file must not wait behind the message cache, nor hold it up.
QThreadPool& readers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        made->setObjectName(QStringLiteral("Nembra.composerFiles"));
        return made;
    }();
    return *pool;
}

struct ReadResult {
    std::shared_ptr<const NBCore::FileDownload> copy;
    // Empty on success.
    QString error;
};

// The piece copied at a time: what the read holds in memory, whatever the file's size.
constexpr qint64 piece = qint64(1) << 20;

ReadResult copyWhole(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Checked again here, right before opening: the file may have changed since it was chosen. isFile()
    // follows links and is false for folders, FIFOs and devices, whose reads could block or never end.
    if (!info.exists())
        return {{}, QStringLiteral("找不到文件“%1”，它可能已被移动或删除。").arg(name)};
    if (!info.isFile())
        return {{}, QStringLiteral("“%1”不是普通文件，无法作为附件。").arg(name)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("无法读取文件“%1”，请检查访问权限。").arg(name)};
    std::shared_ptr<NBCore::FileDownload> copy;
    try {
        copy = NBCore::FileDownload::temporary(QStringLiteral("attachment"));
        QByteArray buffer(piece, Qt::Uninitialized);
        for (;;) {
            const qint64 read = file.read(buffer.data(), piece);
            if (read < 0)
                return {{}, QStringLiteral("读取文件“%1”时出错。").arg(name)};
            if (read == 0)
                break;
            if (!copy->append(QByteArrayView(buffer.constData(), read)))
                throw NBCore::LocalFileError(QString());
        }
        copy->finish();
    } catch (const NBCore::NBError&) {
        return {{}, QStringLiteral("无法为“%1”写入临时副本，请检查磁盘空间。").arg(name)};
    }
    return {std::move(copy), {}};
}

QCoro::Task<std::shared_ptr<const NBCore::FileDownload>> copyAway(QString path)
{
    QueuedWork<ReadResult> work(readers(), [path] { return copyWhole(path); });
    const ReadResult result = co_await std::move(work);
    if (!result.error.isEmpty())
        throw NBCore::NBError(result.error);
    co_return result.copy;
}

} // namespace

// The readers are coroutines of their own that take their inputs by value: a capturing coroutine lambda
// would read its captures from a closure that may be gone by the time it resumes.
static QCoro::Task<Attachment> readLocal(QString path)
{
    std::shared_ptr<const NBCore::FileDownload> copy = co_await copyAway(path);
    co_return Attachment{QFileInfo(path).fileName(), {}, std::nullopt, std::move(copy)};
}

static QCoro::Task<Attachment> readImage(QByteArray bytes)
{
    // Finding the type reads only the first bytes; there is nothing to wait for.
    co_return Attachment::image(bytes);
}

static QCoro::Task<Attachment> readLocalImage(QString path)
{
    co_return Attachment::image(co_await copyAway(path));
}

static QCoro::Task<Attachment> readLibrary(WorkFile file, LoginSession login)
{
    std::shared_ptr<const NBCore::FileDownload> copy =
        co_await Dashboard::download(file.request(login), QStringLiteral("attachment"));
    co_return Attachment{file.displayName(), {}, std::nullopt, std::move(copy)};
}

Reader local(QString path)
{
    return [path](LoginSession) { return readLocal(path); };
}

Reader image(QByteArray bytes)
{
    return [bytes](LoginSession) { return readImage(bytes); };
}

Reader localImage(QString path)
{
    return [path](LoginSession) { return readLocalImage(path); };
}

Reader library(WorkFile file)
{
    return [file](LoginSession login) { return readLibrary(file, std::move(login)); };
}

} // namespace Nembra::ComposerFiles
