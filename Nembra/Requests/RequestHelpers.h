#pragma once

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Models/AccountSession.h"
#include "NBCore/Models/Profile.h"

#include <QCoro/QCoroTask>

// The application's own requests, built on the client's generic JSON request. Homeserver requests go to
// the account's homeserver, controller requests to its controller, both with its access token.
namespace Nembra::RequestHelpers {

// The controller's profile of the signed-in user (api/v1/me).
QCoro::Task<NBCore::Profile> me(NBCore::APIClient& api, NBCore::AccountSession account);

// Ends the account's access token on the homeserver. Throws on failure.
QCoro::Task<> logout(NBCore::APIClient& api, NBCore::AccountSession account);

// The homeserver's password login, confirmed by the controller: a new account (new id) with the token
// the homeserver returned. A login refused with 401 or 403 throws signInRefused(); when the controller
// refuses the profile request, the new token is logged out again and the profile request's error is thrown.
QCoro::Task<NBCore::AccountSession> macLogin(NBCore::APIClient& api, NBCore::ServerAddress matrix,
                                             NBCore::ServerAddress controller, QString user, QString password);

// A first sign-in's login request refused with 401 or 403, which means a wrong account or password (not an
// expired session, as for any other request); any other error is rethrown as it is.
[[noreturn]] void rethrowLoginFailure(const NBCore::APIError& error);

// ---- Generic requests that most of the application builds on.

// Any request below "_matrix/client/v3" of the homeserver; the reply must be a JSON object. A cancelled
// `cancellation` aborts the request, which then fails with NetworkError::Cancelled.
QCoro::Task<NBCore::JSONObject> matrixJSON(NBCore::APIClient& api, NBCore::AccountSession account, QStringList path,
                                           QString method = QStringLiteral("GET"),
                                           std::optional<NBCore::JSONObject> body = std::nullopt,
                                           std::shared_ptr<NBCore::Cancellation> cancellation = nullptr);
// Any request below "api/v1" of the controller; the reply must be a JSON object. Cancelled as matrixJSON.
QCoro::Task<NBCore::JSONObject> controllerJSON(NBCore::APIClient& api, NBCore::AccountSession account,
                                               QStringList path, QMap<QString, QString> query = {},
                                               QString method = QStringLiteral("GET"),
                                               std::optional<NBCore::JSONObject> body = std::nullopt,
                                               std::shared_ptr<NBCore::Cancellation> cancellation = nullptr);
// The object rows of a controller list ("api/v1/<name>" answering {"<name>": [...]}); a reply without
// that array fails with APIError::invalidResponse.
QCoro::Task<QList<NBCore::JSONObject>> list(NBCore::APIClient& api, NBCore::AccountSession account, QString name);
// One forward page of at most 50 events between two tokens, to fill a hole a cut-short timeline left.
QCoro::Task<NBCore::MessagePage> backfill(NBCore::APIClient& api, NBCore::AccountSession account, QString room,
                                          QString from, QString to);
// The server's matches for a text among the room's messages, in its order.
QCoro::Task<QList<NBCore::MatrixEvent>> search(NBCore::APIClient& api, NBCore::AccountSession account, QString room,
                                               QString term, std::shared_ptr<NBCore::Cancellation> cancellation = nullptr);
// The event and the events around it that the timeline keeps: the event, then those before, then after.
QCoro::Task<QList<NBCore::MatrixEvent>> context(NBCore::APIClient& api, NBCore::AccountSession account, QString room,
                                                QString event);

// The object rows of an array member; other elements and a member that is no array give none.
QList<NBCore::JSONObject> rows(const NBCore::JSONObject& object, QStringView key);
// The text under a key; empty when missing or not a string.
QString text(const NBCore::JSONObject& object, QStringView key);

} // namespace Nembra::RequestHelpers
