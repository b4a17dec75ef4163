#pragma once

#include <QString>

namespace Nembra {

// A saved reading position: the topmost visible bubble and where its top sits in the viewport.
struct ReadingSpot {
    QString id;
    double anchor = 0;

    bool operator==(const ReadingSpot&) const = default;
};

} // namespace Nembra
