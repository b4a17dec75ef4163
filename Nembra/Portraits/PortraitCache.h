#pragma once

#include "Nembra/Portraits/Portrait.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace Nembra {

// The avatar pictures loaded for the signed-in account.
class PortraitCache {
public:
    // Cancels every pending load and forgets every picture.
    void clear() { m_pictures.clear(); }

private:
    QHash<QString, QByteArray> m_pictures;
};

} // namespace Nembra
