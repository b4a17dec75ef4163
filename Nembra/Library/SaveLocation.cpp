#include "Nembra/Library/SaveLocation.h"

#include "NBCore/Errors/NBError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

namespace Nembra {

namespace {

// The folder of the last download in this session; empty until there is one.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QCoro::Task<std::optional<QString>> PromptedSaveLocation::choose(QString name)
{
    auto answered = qCoro(this, &PromptedSaveLocation::answered);
    m_refusal.clear();
    emit asked(QUrl::fromLocalFile(QDir(folder().toLocalFile()).filePath(name)));
    const QString path = co_await std::move(answered);
    if (!m_refusal.isEmpty())
        throw NBCore::NBError(m_refusal);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QUrl PromptedSaveLocation::folder() const
{
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return QUrl::fromLocalFile(lastFolder());
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return QUrl::fromLocalFile(downloads);
    return QUrl::fromLocalFile(QDir::homePath());
}

void PromptedSaveLocation::answer(const QUrl& file, const QUrl& folder)
{
    const QUrl base = folder.isLocalFile() ? folder : this->folder();
    // A name typed into the panel comes back as a relative or scheme-less address.
    QString path;
    if (file.isLocalFile())
        path = file.toLocalFile();
    else if (file.scheme().isEmpty() && !file.path().isEmpty())
        path = QDir(base.toLocalFile()).absoluteFilePath(file.path());
    if (path.isEmpty()) {
        emit answered(QString());
        return;
    }
    lastFolder() = QFileInfo(path).absolutePath();
    emit folderChanged();
    emit answered(path);
}

void PromptedSaveLocation::cancel()
{
    emit answered(QString());
}

void PromptedSaveLocation::refuse(const QString& reason)
{
    m_refusal = reason;
    emit answered(QString());
}

} // namespace Nembra
