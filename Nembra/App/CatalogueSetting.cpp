/*
 * Hands the catalogue address on to SquadSettings, which holds the one copy that address() reads
 * back; only the refusal text lives here.
 */
#include "Nembra/App/CatalogueSetting.h"

#include "NBCore/SquadCatalog/SquadSettings.h"
#include "Nembra/App/NembraApp.h"

#include <QSettings>

namespace Nembra {

void CatalogueSetting::start(QString base, std::optional<QString> refusal)
{
    m_refusal = refusal.value_or(QString());
    NBCore::SquadSettings::setConfiguredCatalogueBase(std::move(base));
    emit changed();
}

QString CatalogueSetting::address() const
{
    return NBCore::SquadSettings::configuredCatalogueBase();
}

bool CatalogueSetting::save(const QString& address)
{
    const QString base = address.trimmed();
    if (!base.isEmpty()) {
        // The check runs before anything is written, so a refused address leaves both the
        // preference and the running value as they were. An empty address skips it and is stored
        // empty.
        if (std::optional<QString> refusal = NBCore::SquadSettings::refusal(base)) {
            m_refusal = *refusal;
            emit changed();
            return false;
        }
    }
    QSettings().setValue(QLatin1String(NembraApp::squadCatalogueKey), base);
    m_refusal.clear();
    NBCore::SquadSettings::setConfiguredCatalogueBase(base);
    emit changed();
    return true;
}

void CatalogueSetting::clearRefusal()
{
    if (m_refusal.isEmpty())
        return;
    m_refusal.clear();
    emit changed();
}

} // namespace Nembra
