/*
 * Opens, uses and ends the dashboard session that accompanies a controller account. Each call goes
 * through dashboardRequest, which builds its request with dashboardURLRequest and turns any status
 * outside 200 to 299 into an APIError. connectDashboard must come first: it returns a copy of the
 * account carrying the session cookie and the dashboard's Matrix token, and the other routes need
 * that cookie. When a check fails after the cookie is accepted, it calls logoutDashboard so that
 * the rejected session does not linger.
 */
#include "NBCore/APIClient/APIClient.h"

#include "NBCore/APIClient/TeamFile.h"

#include <QNetworkCookie>

#include <algorithm>

namespace NBCore {

namespace {

// Compared by value in dashboardURLRequest: this is the one route that may go out without a
// session cookie, because it is the one that obtains it.
const QStringList loginRoute{QStringLiteral("auth"), QStringLiteral("login")};

// The dashboard's session cookie from a login reply: the first "nb_dash_sess" with a value.
std::optional<QNetworkCookie> sessionCookie(const HTTPReply& reply)
{
    const std::optional<QByteArray> header = reply.header("Set-Cookie");
    if (!header)
        return std::nullopt;
    // Other cookies may come before ours in the header value, and one of the right name but with
    // an empty value carries no session, so the search goes on past both.
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(*header)) {
        if (cookie.name() == "nb_dash_sess" && !cookie.value().isEmpty())
            return cookie;
    }
    return std::nullopt;
}

} // namespace

// The route nembra, avatars, human, x becomes dashboard/api/nembra/avatars/human/x/ on the
// controller's address. Throws invalidAddress for a route that TeamFile::valid rejects, and
// dashboardMissing when a route other than login is asked for without a session.
HTTPRequest APIClient::dashboardURLRequest(const AccountSession& account, const QStringList& route,
                                           const QMap<QString, QString>& query)
{
    if (!TeamFile::valid(route))
        throw APIError::invalidAddress();
    // The final empty segment gives the trailing "/" that every dashboard path has.
    const QStringList path = QStringList{QStringLiteral("dashboard"), QStringLiteral("api")} + route + QStringList{QString()};
    HTTPRequest request;
    request.url = account.controller().urlText(path, query);
    request.noStore = true;
    request.idleTimeout = std::chrono::seconds(60);
    if (route != loginRoute) {
        if (!account.dashboard())
            throw APIError::dashboardMissing();
        request.headers.append({QByteArray("Cookie"), account.dashboard()->cookie.toUtf8()});
    }
    return request;
}

// Passing data, even an empty array, makes the request a POST with the given mime type. On failure
// the error text is the reply's "error" string, or "Dashboard" when the body has none.
QCoro::Task<HTTPReply> APIClient::dashboardRequest(AccountSession account, QStringList route,
                                                   QMap<QString, QString> query, qint64 bodyLimit,
                                                   std::optional<QByteArray> data, QString mime)
{
    HTTPRequest request = dashboardURLRequest(account, route, query);
    request.bodyLimit = bodyLimit;
    if (data) {
        request.method = "POST";
        request.body = std::move(*data);
        request.headers.append({QByteArray("Content-Type"), mime.toUtf8()});
    }
    HTTPReply reply = co_await m_transport->send(std::move(request));
    if (reply.status >= 200 && reply.status <= 299)
        co_return reply;
    throw APIError::http(reply.status, replyObject(reply.body).string(u"error").value_or(QStringLiteral("Dashboard")));
}

QCoro::Task<AccountSession> APIClient::connectDashboard(AccountSession account, QString password)
{
    const QByteArray credentials =
        JSONValue(JSONObject{{QStringLiteral("username"), account.userID()}, {QStringLiteral("password"), password}})
            .serialize();
    const HTTPReply reply = co_await dashboardRequest(account, loginRoute, QMap<QString, QString>(), ReplyLimit::small,
                                                      credentials, QStringLiteral("application/json"));
    const JSONObject object = Decoding::parse<JSONObject>(reply.body);
    // Without the reply's address the scheme check below would have nothing to compare.
    if (reply.url.isEmpty())
        throw APIError::invalidResponse();
    const std::optional<QNetworkCookie> cookie = sessionCookie(reply);
    // A Secure cookie over plain HTTP means the two sides disagree about the transport: refuse it.
    if (!cookie || (cookie->isSecure() && reply.url.scheme() != QLatin1String("https")))
        throw APIError::invalidResponse();

    const std::optional<JSONObject> matrix = object.object(u"matrix");
    const JSONValue* userID = matrix ? matrix->find(u"userId") : nullptr;
    const JSONValue* mode = object.find(u"mode");
    // The dashboard must have logged in the same Matrix user as the account, in "matrix" mode.
    // Otherwise the token stays empty, and the check below rejects the login.
    const bool matrixMode = userID && *userID == JSONValue(account.userID()) && mode && *mode == JSONValue("matrix");
    const QString token = matrixMode ? matrix->string(u"accessToken").value_or(QString()) : QString();

    // Built before the remaining checks, because logoutDashboard needs the cookie and token in it
    // to end the session. Only name=value of the cookie is kept, which is the form a Cookie header
    // takes.
    AccountSession connected = account;
    connected.setDashboard(DashboardAccess{QUuid::createUuid(),
                                           QString::fromUtf8(cookie->name() + '=' + cookie->value()), token});
    if (!object.isTrue(u"success") || !matrixMode || token.isEmpty() || token == account.accessToken()) {
        co_await logoutDashboard(connected);
        throw APIError::invalidResponse();
    }

    Profile profile;
    // A handler cannot contain co_await, so the exception is kept here and rethrown once the
    // logout has finished.
    std::exception_ptr failure;
    try {
        // The account's own token: the controller vouches for who the user is, not the dashboard.
        profile = co_await me(account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await logoutDashboard(connected);
        std::rethrow_exception(failure);
    }
    // The last check compares the dashboard's username with the name the controller gave; a
    // missing username counts as a mismatch.
    const std::optional<JSONObject> user = object.object(u"user");
    const JSONValue* username = user ? user->find(u"username") : nullptr;
    if (username && *username == JSONValue(profile.name))
        co_return connected;
    co_await logoutDashboard(connected);
    throw APIError::invalidResponse();
}

// Ends the session in two independent steps, each of which swallows its own errors: a failed
// dashboard logout does not stop the Matrix logout, and callers can go on to throw their own
// error.
QCoro::Task<void> APIClient::logoutDashboard(AccountSession account)
{
    if (!account.dashboard())
        co_return;
    const DashboardAccess access = *account.dashboard();
    const QStringList route{QStringLiteral("auth"), QStringLiteral("logout")};
    try {
        co_await dashboardRequest(account, route, QMap<QString, QString>(), ReplyLimit::small, QByteArray("{}"),
                                  QStringLiteral("application/json"));
    } catch (...) {
    }
    // The account's own token is never ended here: only the session the dashboard opened.
    if (access.matrixToken.isEmpty() || access.matrixToken == account.accessToken())
        co_return;
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("logout")};
    try {
        // Sent with the dashboard's token instead of the account's, since a Matrix logout ends the
        // session of the token that authorises it.
        co_await request<JSONObject>(account.matrix(), path, access.matrixToken, QStringLiteral("POST"),
                                     QMap<QString, QString>(), JSONObject());
    } catch (...) {
    }
}

QCoro::Task<QByteArray> APIClient::dashboardAvatar(AccountSession account, QString name, bool agent)
{
    const QStringList route{QStringLiteral("nembra"), QStringLiteral("avatars"),
                            agent ? QStringLiteral("agent") : QStringLiteral("human"), name};
    const HTTPReply reply =
        co_await dashboardRequest(account, route, QMap<QString, QString>(), ReplyLimit::picture, std::nullopt);
    co_return reply.body;
}

} // namespace NBCore
