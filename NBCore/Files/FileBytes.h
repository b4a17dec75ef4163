#pragma once

// Raw file bytes from a deployment: the controller's file endpoints and the Matrix media repository.
// The requests are the API client's raw transfers; these forms serve the work-record model.

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Models/AccountSession.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace NBCore::FileBytes {

// The request for raw bytes below "_matrix" on the homeserver (`matrix`) or below "api/v1" on the
// controller, with the account's bearer token. Throws APIError::invalidAddress, before anything is sent,
// unless every segment is non-empty, not "." or ".." and free of "/".
HTTPRequest fileRequest(const AccountSession& account, const QStringList& path, const QMap<QString, QString>& query,
                        bool matrix);

// GETs the bytes of fileRequest(); a status outside 2xx fails with APIError::http and its reason phrase.
// The client must outlive the request.
QCoro::Task<QByteArray> bytes(APIClient& client, AccountSession account, QStringList path,
                              QMap<QString, QString> query = {}, bool matrix = false);

// The bytes of an "mxc://server/media" content URI, from the authenticated media endpoint, or from the
// legacy one where the server does not know the former (404). Throws APIError::invalidAddress for any
// other form of URI, empty pieces ("mxc://server//media") included.
QCoro::Task<QByteArray> download(APIClient& client, AccountSession account, QString contentURI);

// The bytes of any file: Matrix files from the media repository, others from the controller at their
// path and query.
QCoro::Task<QByteArray> data(APIClient& client, AccountSession account, WorkspaceFile file);

} // namespace NBCore::FileBytes
