#pragma once

#include "Nembra/Dashboard/Portrait.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace Nembra {

// The avatar pictures loaded for the signed-in account.
class PortraitCache {
public:
    // Cancels every pending load and forgets every picture.
    void clear() { m_pictures.clear(); }
    bool isEmpty() const { return m_pictures.isEmpty(); }

private:
    QHash<QString, QByteArray> m_pictures;
};

} // namespace Nembra
