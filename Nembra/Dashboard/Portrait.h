#pragma once

#include "Nembra/Dashboard/PortraitImage.h"
#include "NBCore/APIClient/Cancellation.h"
#include "NBCore/JSON/JSONValue.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace Nembra {

struct LoginSession;
struct RoomPortraitEvents;

// The key of one avatar picture: a person, an agent or a room.
struct Portrait {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
public:
    // "agent", "human", or empty for a room and for a person whom nothing marks as one.
    QString kind;
    // The agent's name, the person's display name or localpart, or the room's id.
    QString name;
    // The Matrix content URI of an uploaded picture, when one is known; not checked when stored.
    std::optional<QString> uri = std::nullopt;
    // The signed-in user's own picture: its URI is read from the homeserver profile, `uri` is ignored.
    bool own = false;

    bool operator==(const Portrait&) const = default;

    // The name of the dashboard's stock picture for this name.
    QString preset() const;

    // The two parts of a Matrix content URI.
    struct MediaID {
        QString server;
        QString id;
        bool operator==(const MediaID&) const = default;
    };

    // Splits "mxc://<server>/<id>"; absent unless both parts are well formed, so that a URL built
    // from them stays on the media endpoints of the homeserver.
    static std::optional<MediaID> media(const std::optional<QString>& uri);

    // The key of a user of a room: `agentName` is the name of the user's agent row, absent for a user no
    // agent row names; `user` is the signed-in user id and `account` the signed-in user's name or empty.
    static Portrait member(const QString& id, const RoomPortraitEvents& room, const std::optional<QString>& agentName,
                           const QString& user, const QString& account);

    // Decodes at most 4 MiB into frames of at most 96 pixels; absent for anything else.
    static std::optional<PortraitImage> thumbnail(QByteArrayView bytes);

    // Tries the dashboard's upload, the Matrix picture and the stock picture in turn; never throws. A
    // cancelled `cancellation` aborts the request running and ends the load absent.
    QCoro::Task<std::optional<PortraitImage>> load(LoginSession login,
                                                   std::shared_ptr<NBCore::Cancellation> cancellation = nullptr) const;
};

size_t qHash(const Portrait& key, size_t seed = 0) noexcept;

// The pictures as a list model's role value, which QML reads as a list of faces.
QVariantList portraitValues(const QList<Portrait>& pictures);

// The localpart of a Matrix user id: without the sigil, up to its first ":".
QString localpart(const QString& user);

} // namespace Nembra

Q_DECLARE_METATYPE(Nembra::Portrait)
