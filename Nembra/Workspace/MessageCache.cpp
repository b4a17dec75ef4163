#include "Nembra/Workspace/MessageCache.h"

#include "NBCore/JSON/Decoding.h"

#include <QDir>
#include <QStandardPaths>

namespace Nembra {

MessageCache::MessageCache(QString directory)
    : m_directory(std::move(directory))
{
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

void MessageCache::removeAccount(const QUuid& account) const
{
    QDir(accountDirectory(account)).removeRecursively();
}

} // namespace Nembra
