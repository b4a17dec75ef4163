#include "NBCore/SquadCatalog/SquadSettings.h"

namespace NBCore {

QString SquadSettings::builtInCatalogueBase()
{
    return QStringLiteral(NB_SQUAD_CATALOGUE_BASE);
}

} // namespace NBCore
