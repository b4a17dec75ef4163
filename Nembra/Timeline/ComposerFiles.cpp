#include "Nembra/Timeline/ComposerFiles.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Workspace/QueuedWork.h"
#include "NBCore/APIClient/APIError.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace Nembra::ComposerFiles {

namespace {

// The composer's own pool: a read of 100 MiB must not wait behind the message cache, nor hold it up.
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
    QByteArray bytes;
    // Empty on success.
    QString error;
    bool tooLarge = false;
};

ReadResult readWhole(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Checked again here, right before opening: the file may have changed since it was chosen. isFile()
    // follows links and is false for folders, FIFOs and devices, whose reads could block or never end.
    if (!info.exists())
        return {{}, QStringLiteral("找不到文件“%1”，它可能已被移动或删除。").arg(name)};
    if (!info.isFile())
        return {{}, QStringLiteral("“%1”不是普通文件，无法作为附件。").arg(name)};
    if (info.size() > ceiling)
        return {{}, {}, true};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("无法读取文件“%1”，请检查访问权限。").arg(name)};
    // One byte past the ceiling tells a file that grew after the check.
    QByteArray bytes = file.read(ceiling + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("读取文件“%1”时出错。").arg(name)};
    if (bytes.size() > ceiling)
        return {{}, {}, true};
    return {std::move(bytes), {}};
}

QCoro::Task<ReadResult> readAway(QString path)
{
    QueuedWork<ReadResult> work(readers(), [path] { return readWhole(path); });
    co_return co_await std::move(work);
}

ReadResult checked(ReadResult result)
{
    if (result.tooLarge)
        refuseTooLarge();
    if (!result.error.isEmpty())
        throw NBCore::NBError(result.error);
    return result;
}

} // namespace

void refuseTooLarge()
{
    throw NBCore::APIError::http(413, QString());
}

// The readers are coroutines of their own that take their inputs by value: a capturing coroutine lambda
// would read its captures from a closure that may be gone by the time it resumes.
static QCoro::Task<Attachment> readLocal(QString path)
{
    const ReadResult read = checked(co_await readAway(path));
    co_return Attachment{QFileInfo(path).fileName(), read.bytes, std::nullopt};
}

static QCoro::Task<Attachment> readImage(QByteArray bytes)
{
    if (bytes.size() > ceiling)
        refuseTooLarge();
    // Finding the type reads only the first bytes; there is nothing to wait for.
    co_return Attachment::image(bytes);
}

static QCoro::Task<Attachment> readLocalImage(QString path)
{
    const ReadResult read = checked(co_await readAway(path));
    co_return Attachment::image(read.bytes);
}

static QCoro::Task<Attachment> readLibrary(WorkFile file, LoginSession login)
{
    QByteArray bytes;
    bool tooLarge = false;
    try {
        QCoro::Task<QByteArray> reading = file.read(login, ceiling);
        bytes = co_await std::move(reading);
    } catch (const Dashboard::ReadTooLarge&) {
        tooLarge = true;
    }
    if (tooLarge)
        refuseTooLarge();
    co_return Attachment{file.displayName(), bytes, std::nullopt};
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
