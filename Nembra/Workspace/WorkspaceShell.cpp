// The account's picture that the application shell shows.
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

Portrait Workspace::accountPortrait() const
{
    QString name = m_profile ? m_profile->name : QString();
    if (name.isEmpty()) {
        const QString id = user();
        name = id.mid(1, id.indexOf(u':') < 0 ? -1 : id.indexOf(u':') - 1);
    }
    return Portrait{m_profile ? QStringLiteral("human") : QString(), name, QString(), true};
}

} // namespace Nembra
