#pragma once

#include <QString>

#include <optional>

namespace Nembra {

// The key of one avatar picture.
struct Portrait {
    QString kind;
    QString name;
    // The Matrix content URI of the picture, when there is one.
    std::optional<QString> uri;
    // Show the signed-in user's own profile picture.
    bool own = false;

    bool operator==(const Portrait&) const = default;

    // The two parts of a Matrix content URI.
    struct MediaID {
        QString server;
        QString id;
        bool operator==(const MediaID&) const = default;
    };

    // Splits "mxc://<server>/<id>"; absent unless both parts are well formed, so that a URL built
    // from them stays on the media endpoints of the homeserver.
    static std::optional<MediaID> media(const std::optional<QString>& uri);
};

} // namespace Nembra
