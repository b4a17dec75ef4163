#pragma once

#include "Nembra/Feed/ReadPositions.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "NBCore/Models/AccountSession.h"

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace Nembra {

// One sync reply as the application reads it: the standard reply, and per joined room the user's
// fully-read marker and the latest read position of every reader and thread.
struct MacSync {
    NBCore::SyncResponse sync;
    QHash<QString, ReadPositions> receipts;
    QHash<QString, QString> markers;

    // Malformed receipt or marker content is skipped or read with defaults; it never fails the reply.
    static MacSync fromJSON(const NBCore::JSONObject& object);
    // The same from the reply's text, read by the sync reply's own fast reader.
    static MacSync parse(QByteArrayView json);
    // The same for a body that NetworkSession read whole, which is parsed where it lies.
    static MacSync parseBody(const QByteArray& body);
    // Readies what parseBody needs for a body of `length` bytes while the body arrives, until the
    // preparation goes.
    static NBCore::JSONReading::BodyPreparation prepareForBody(qint64 length);
};

// The filter of every sync request: 50 timeline events per room, members loaded lazily, read receipts
// only, no presence.
extern const QString syncFilter;

namespace RequestHelpers {

// The one sync request: without a token it asks for an immediate answer, with one the server may hold
// it for 30 s. A Matrix rate limit is thrown as APIClient::RateLimit. Cancelling `cancellation` closes a
// held poll at once.
QCoro::Task<MacSync> macSync(NBCore::APIClient& api, NBCore::AccountSession account, std::optional<QString> since,
                             std::shared_ptr<NBCore::Cancellation> cancellation = {});

} // namespace RequestHelpers

} // namespace Nembra
