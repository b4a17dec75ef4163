#pragma once

#include <QString>

namespace Nembra {

// The key of an avatar picture.
struct Portrait {
    QString kind;
    QString name;
    // The Matrix content URI of the picture, when there is one.
    QString media;
    // Show the signed-in user's own profile picture.
    bool own = false;

    bool operator==(const Portrait&) const = default;
};

} // namespace Nembra
