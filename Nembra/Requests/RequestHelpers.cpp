/*
 * Builds the profile, logout and password login requests on the generic API client. Login chains
 * the other two: the new token is tried on the controller, and given back to the homeserver if
 * that fails. The client is passed by reference, so it must outlive the returned task.
 */
#include "Nembra/Requests/RequestHelpers.h"

#include <exception>

namespace Nembra::RequestHelpers {

namespace {

QStringList clientPath(const QString& endpoint)
{
    return {QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"), endpoint};
}

} // namespace

QCoro::Task<NBCore::Profile> me(NBCore::APIClient& api, NBCore::AccountSession account)
{
    const QStringList path{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("me")};
    co_return co_await api.request<NBCore::Profile>(account.controller(), path, account.accessToken());
}

QCoro::Task<> logout(NBCore::APIClient& api, NBCore::AccountSession account)
{
    co_await api.request<NBCore::JSONObject>(account.matrix(), clientPath(QStringLiteral("logout")),
                                             account.accessToken(), QStringLiteral("POST"), {}, NBCore::JSONObject());
}

// Compares the status only for HTTP errors; a failure of another kind passes through unchanged.
void rethrowLoginFailure(const NBCore::APIError& error)
{
    if (error.kind() == NBCore::APIError::Kind::Http && (error.status() == 401 || error.status() == 403))
        throw NBCore::NBError(QStringLiteral("账号或密码错误，请检查后重试。"));
    throw error;
}

QCoro::Task<NBCore::AccountSession> macLogin(NBCore::APIClient& api, NBCore::ServerAddress matrix,
                                             NBCore::ServerAddress controller, QString user, QString password)
{
    const NBCore::JSONObject body{
        {QStringLiteral("type"), QStringLiteral("m.login.password")},
        {QStringLiteral("identifier"),
         NBCore::JSONObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user}}},
        {QStringLiteral("password"), password},
        {QStringLiteral("initial_device_display_name"), QStringLiteral("Nembra Mac")},
    };
    std::optional<NBCore::LoginResponse> reply;
    try {
        reply = co_await api.request<NBCore::LoginResponse>(matrix, clientPath(QStringLiteral("login")), std::nullopt,
                                                            QStringLiteral("POST"), {}, body);
    } catch (const NBCore::APIError& error) {
        // Does not return, so the reply is set whenever the code below dereferences it.
        rethrowLoginFailure(error);
    }
    NBCore::AccountSession account(matrix, controller, reply->access_token, reply->user_id);

    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the logout has to be awaited.
    std::exception_ptr refused;
    try {
        co_await me(api, account);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // A failed logout is dropped, so the caller sees why the controller refused and not this
        // secondary error.
        try {
            co_await logout(api, account);
        } catch (const std::exception&) {
        }
        std::rethrow_exception(refused);
    }
    co_return account;
}

} // namespace Nembra::RequestHelpers
