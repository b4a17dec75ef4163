/*
 * Signs a person in with a Matrix password and hands back a session only after the controller has
 * answered for its token. login wraps loginHuman and replaces a ControllerLoginError with the
 * error it carries, while other failures pass through unchanged. logout ends the dashboard session
 * first and the Matrix session second, and loginHuman also uses it as its rollback.
 */
#include "NBCore/APIClient/APIClient.h"

namespace NBCore {

namespace {

JSONObject passwordLogin(const QString& username, const QString& password)
{
    return JSONObject{
        {QStringLiteral("type"), QStringLiteral("m.login.password")},
        {QStringLiteral("identifier"),
         JSONObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), username}}},
        {QStringLiteral("password"), password},
        {QStringLiteral("initial_device_display_name"), QStringLiteral("Nembra iOS")},
    };
}

} // namespace

QCoro::Task<AccountSession> APIClient::loginHuman(ServerAddress matrix, ServerAddress controller, QString username,
                                                  QString password)
{
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("login")};
    const LoginResponse reply = co_await request<LoginResponse>(matrix, path, std::nullopt, QStringLiteral("POST"),
                                                                QMap<QString, QString>(),
                                                                passwordLogin(username, password));
    const AccountSession account(matrix, controller, reply.access_token, reply.user_id);
    // C++ does not allow co_await inside a catch handler, so the error is stored here and the
    // logout runs after the handler has ended.
    std::exception_ptr refused;
    try {
        co_await me(account);
    } catch (...) {
        refused = std::current_exception();
    }
    if (!refused)
        co_return account;
    // The controller does not take the new token: undo the Matrix login so no session is left behind.
    try {
        // A failing logout is swallowed so that the caller still gets the controller's refusal,
        // which is the error that explains the failed sign-in.
        co_await logout(account);
    } catch (...) {
    }
    throw ControllerLoginError(refused);
}

QCoro::Task<AccountSession> APIClient::login(ServerAddress matrix, ServerAddress controller, QString username,
                                             QString password)
{
    std::exception_ptr cause;
    try {
        co_return co_await loginHuman(matrix, controller, username, password);
    } catch (const ControllerLoginError& error) {
        // Only the cause is kept; it is rethrown below with its own type, so callers of login
        // never see the wrapper.
        cause = error.cause();
    }
    std::rethrow_exception(cause);
}

QCoro::Task<void> APIClient::logout(AccountSession account)
{
    co_await logoutDashboard(account);
    co_await matrix<JSONObject>(account, QStringList(QStringLiteral("logout")), QStringLiteral("POST"),
                                QMap<QString, QString>(), JSONObject());
}

} // namespace NBCore
