/*
 * Copies each file into a folder of its own below one cache folder, which sweep() deletes whole,
 * so nothing meant to last may be put there.
 */
#include "Nembra/Library/DesktopCopies.h"

#include "NBCore/APIClient/FileDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace Nembra::DesktopCopies {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/dir.iruzud.desktop/Opened");
}

QString keep(const QString& path)
{
    // The random folder name lets two files both called report.pdf be kept side by side under
    // their own name; QFile::copy() refuses a target that exists.
    const QString place = folder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(place))
        throw NBCore::LocalFileError(QStringLiteral("无法创建文件夹 ") + place);
    const QString copy = place + u'/' + QFileInfo(path).fileName();
    QFile source(path);
    if (!source.copy(copy))
        throw NBCore::LocalFileError(source.errorString());
    // The preview's own file is ours alone; the copy reads as a saved file does.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    return copy;
}

void sweep()
{
    QDir(folder()).removeRecursively();
}

} // namespace Nembra::DesktopCopies
