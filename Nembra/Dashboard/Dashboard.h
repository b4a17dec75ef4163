#pragma once

#include "NBCore/APIClient/FileDownload.h"

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Dashboard/Attachment.h"
#include "NBCore/Errors/NBError.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/Models/ServerAddress.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The dashboard, the deployment's web application beside the homeserver and the controller, with its
// own cookie login. Its cookie travels only in an explicit "Cookie" header: no session keeps cookies.
namespace Nembra::Dashboard {

// The session of every dashboard request and of attachment uploads: no cookies, no cache, no
// redirects, local-network trust, 15 s of silence at most. Created on first use; main thread only.
NBCore::NetworkSession& transport();

// One request with the whole reply in memory, at most `bodyLimit` bytes of it. A body is sent with `type`
// as its content type; the token goes out as a bearer token, the cookie as it is. With a body, `progress`
// counts the bytes sent, and the whole request may last uploadAllowance() of its size; without one, a
// minute. `timeout` replaces the session's idle limit. A status outside 2xx (a redirect included: none
// is followed) fails with APIError and the status's reason phrase; no reply fails with NetworkError, as
// does a request that `cancellation` aborts.
// What a request sends: bytes, or a local file streamed from disk as it goes out.
struct RequestBody {
    RequestBody(QByteArray bytes) : bytes(std::move(bytes)), size(this->bytes.size()) {}
    static RequestBody file(QString path, qint64 size)
    {
        RequestBody body{QByteArray()};
        body.path = std::move(path);
        body.size = size;
        return body;
    }
    QByteArray bytes;
    // The file, when not empty; `bytes` are then not sent.
    QString path;
    qint64 size = 0;
};

QCoro::Task<NBCore::HTTPReply> fetch(QByteArray url, std::optional<QString> token = {},
                                      std::optional<QString> cookie = {}, QByteArray method = "GET",
                                      std::optional<RequestBody> body = {}, QByteArray type = "application/json",
                                      NBCore::NetworkSession* session = nullptr,
                                      std::shared_ptr<UploadProgress> progress = nullptr,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                      qint64 bodyLimit = NBCore::ReplyLimit::small,
                                      std::shared_ptr<NBCore::Cancellation> cancellation = nullptr);

// The longest time a request that sends `size` bytes may take: a minute for the reply, and the body at
// 64 KiB a second at least.
std::chrono::milliseconds uploadAllowance(qint64 size);

// The failure of a preview whose body is larger than its limit.
class ReadTooLarge : public NBCore::NBError {
public:
    ReadTooLarge();
};

// The reply body of a prepared request, refused with ReadTooLarge beyond `limit` bytes: an announced
// length above it is refused before the body is kept, and the transfer stops as soon as it would pass.
// Sent on `session`, or on transport() without one.
QCoro::Task<QByteArray> preview(NBCore::HTTPRequest request, qint64 limit, NBCore::NetworkSession* session = nullptr);

// The reply body of a prepared request, at most `limit` bytes, streamed into the file `name` of a fresh
// owner-only folder that goes with the returned object; nothing stays behind on failure. Any 2xx
// status succeeds. `received` hears the count of bytes written so far, on the main thread.
QCoro::Task<std::shared_ptr<NBCore::FileDownload>> download(NBCore::HTTPRequest request,
                                                            QString name = QStringLiteral("download"),
                                                            qint64 limit = NBCore::ReplyLimit::fileOnDisk,
                                                            std::function<void(qint64)> received = {});

// An avatar picture from the dashboard: by the cookie when there is one, else by the access token.
QCoro::Task<QByteArray> avatar(Portrait portrait, NBCore::AccountSession account, std::optional<QString> cookie,
                               std::shared_ptr<NBCore::Cancellation> cancellation = nullptr);

// The "size" of a listing row by the byte rule: a whole JSON number within range, else 0.
qint64 byteCount(const NBCore::JSONObject& row);

// The path of the team storage endpoint, "dashboard/api/nembra/collaboration-files/".
QStringList sharedFiles();

// The direct entries of one folder of a team's shared files (`prefix` empty for the root, else ending
// in "/"); `title` is the team's display name, the team id when empty. The team, title and prefix are
// checked before any request, and a listing of another root fails: APIError::invalidResponse.
// Unusable rows, deeper keys and empty keep files are skipped.
QCoro::Task<QList<WorkFile>> folder(LoginSession login, QString team, QString prefix, QString title = QString(),
                                    std::shared_ptr<NBCore::Cancellation> cancellation = nullptr);
// The rows of a folder listing's body; the same failures as `folder`, a body that is no JSON object
// fails with DecodeError.
QList<WorkFile> folderRows(QByteArrayView body, const QString& team, const QString& prefix, const QString& title);

// Signs in to the dashboard, which also hands out the Matrix token: a new account with both addresses
// set to `address`, and the "nb_dash_sess" cookie when the reply sets a usable one.
QCoro::Task<LoginSession> login(NBCore::ServerAddress address, QString user, QString password);

// Ends the session on the dashboard (when it has a cookie) and then on the homeserver; never fails.
QCoro::Task<> logout(LoginSession session);

} // namespace Nembra::Dashboard
