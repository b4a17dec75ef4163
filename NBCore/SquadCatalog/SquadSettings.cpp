/*
 * Keeps the one catalogue base of the process and judges which addresses may serve as one.
 */
#include "NBCore/SquadCatalog/SquadSettings.h"

#include <QUrl>

namespace NBCore {

namespace {

QString& configured()
{
    static QString base;
    return base;
}

} // namespace

QString SquadSettings::configuredCatalogueBase()
{
    return configured();
}

void SquadSettings::setConfiguredCatalogueBase(QString base)
{
    // Setting the same value again causes no reload. The new base is stored before the signal, so
    // listeners already read it.
    if (configured() == base)
        return;
    configured() = std::move(base);
    emit CatalogueBaseChanges::instance().changed();
}

CatalogueBaseChanges& CatalogueBaseChanges::instance()
{
    static CatalogueBaseChanges changes;
    return changes;
}

std::optional<QString> SquadSettings::refusal(const QString& address)
{
    // Strict mode rejects malformed characters instead of repairing them.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty()
        && url.path() == u"/skills/" && !url.hasQuery() && !url.hasFragment())
        return std::nullopt;
    return QStringLiteral("小队目录地址“%1”无效：须为 HTTPS 地址，路径为“/skills/”。").arg(address);
}

} // namespace NBCore
