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
// the homeserver returned. When the controller refuses the profile request, the new token is logged out
// again and the profile request's error is thrown.
QCoro::Task<NBCore::AccountSession> macLogin(NBCore::APIClient& api, NBCore::ServerAddress matrix,
                                             NBCore::ServerAddress controller, QString user, QString password);

} // namespace Nembra::RequestHelpers
