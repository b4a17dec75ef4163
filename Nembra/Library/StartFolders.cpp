/*
 * Finds and stores the directory a file panel starts in, with one QSettings entry per purpose.
 * What remember writes, a later folder call reads back, falling back to a standard location when
 * the entry is no longer usable.
 */
#include "Nembra/Library/StartFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Nembra::StartFolders {

namespace {

// Gives back an absolute path to a directory unchanged, anything else as an empty string, which
// callers take as the sign to try their next choice.
QString existing(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isAbsolute() && QFileInfo(folder).isDir() ? folder : QString();
}

QString first(const QString& purpose)
{
    QString standard;
    if (purpose == QLatin1String(photos))
        standard = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    else if (purpose == QLatin1String(download))
        standard = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // A desktop without the standard folder answers with the home folder itself, which is fine too.
    if (const QString found = existing(standard); !found.isEmpty())
        return found;
    return QDir::homePath();
}

} // namespace

QString key(const QString& purpose)
{
    return QStringLiteral("filePanel/lastFolder/") + purpose;
}

QString folder(const QString& purpose)
{
    // A missing entry reads as an empty string, so a first use takes the same path as a deleted
    // folder.
    if (const QString last = existing(QSettings().value(key(purpose)).toString()); !last.isEmpty())
        return last;
    return first(purpose);
}

void remember(const QString& purpose, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!folder.isEmpty())
        QSettings().setValue(key(purpose), folder);
}

} // namespace Nembra::StartFolders
