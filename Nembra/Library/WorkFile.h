#pragma once

#include <QString>

#include <variant>

namespace Nembra {

// One file of the library.
struct WorkFile {
    // A chat attachment in the homeserver's media store.
    struct Media {
        QString uri;
    };
    using Source = std::variant<Media>;

    Source source;
    QString path; // for a chat attachment, its file name
    qint64 size = 0;
    QString date = QString();
    bool directory = false;
    // The attachment of an image message: viewers treat it as an image whatever its name.
    bool imageMessage = false;
};

} // namespace Nembra
