/*
 * Equal input gives an equal id: base "AB-12" becomes nembra_group_ab12, while an explicit id
 * keeps its dashes and case.
 */
#include "NBCore/APIClient/GroupTransactionID.h"

namespace NBCore {

QString groupTransactionID(const QString& base, const std::optional<QString>& explicitID)
{
    if (explicitID)
        return QStringLiteral("nembra_group_") + *explicitID;
    QString suffix = base;
    suffix.remove(QLatin1Char('-'));
    return QStringLiteral("nembra_group_") + suffix.toLower();
}

} // namespace NBCore
