#include "Nembra/Dashboard/Dashboard.h"

#include "Nembra/Workspace/RequestHelpers.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"

#include <QNetworkCookie>

namespace Nembra::Dashboard {

namespace {

const QString sessionCookie = QStringLiteral("nb_dash_sess");

// The first "nb_dash_sess" cookie the reply sets; a Secure one counts only when it came over HTTPS.
std::optional<QString> sessionCookieOf(const NBCore::HTTPReply& reply, bool overHTTPS)
{
    for (const auto& [name, value] : reply.headers) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(value)) {
            if (cookie.name() != sessionCookie.toLatin1() || (cookie.isSecure() && !overHTTPS))
                continue;
            return QString::fromLatin1(cookie.name() + '=' + cookie.value());
        }
    }
    return std::nullopt;
}

QString text(const NBCore::JSONObject& object, QStringView key)
{
    return object.string(key).value_or(QString());
}

} // namespace

NBCore::NetworkSession& transport()
{
    static NBCore::NetworkSession* session =
        new NBCore::NetworkSession(NBCore::NetworkSession::Limits{std::chrono::seconds(15), std::chrono::seconds(60)});
    return *session;
}

QCoro::Task<NBCore::HTTPReply> fetch(QByteArray url, std::optional<QString> token, std::optional<QString> cookie,
                                      QByteArray method, std::optional<QByteArray> body, QByteArray type,
                                      NBCore::NetworkSession* session)
{
    NBCore::HTTPRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    if (body)
        request.headers.append({"Content-Type", type});
    if (token)
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    if (cookie)
        request.headers.append({"Cookie", cookie->toUtf8()});
    request.body = std::move(body);
    NBCore::HTTPReply reply = co_await (session ? *session : transport()).send(std::move(request));
    if (reply.status < 200 || reply.status > 299)
        throw NBCore::APIError::http(reply.status, NBCore::reasonPhrase(reply.status));
    co_return reply;
}

QCoro::Task<LoginSession> login(NBCore::ServerAddress address, QString user, QString password)
{
    const QStringList path{QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("auth"),
                           QStringLiteral("login"), QString()};
    const NBCore::JSONObject body{{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
    const NBCore::HTTPReply reply =
        co_await fetch(address.urlText(path), std::nullopt, std::nullopt, "POST", NBCore::JSONValue(body).serialize());
    const NBCore::JSONObject answer = NBCore::Decoding::parse<NBCore::JSONObject>(reply.body);
    const NBCore::JSONObject matrix = answer.object(u"matrix").value_or(NBCore::JSONObject());
    const QString token = text(matrix, u"accessToken");
    const QString userID = text(matrix, u"userId");
    if (token.isEmpty() || userID.isEmpty())
        throw NBCore::APIError::invalidResponse();
    const bool overHTTPS = !address.usesUnencryptedHTTP();
    co_return LoginSession{NBCore::AccountSession(address, address, token, userID), sessionCookieOf(reply, overHTTPS)};
}

QCoro::Task<> logout(LoginSession session)
{
    if (session.cookie) {
        const QStringList path{QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("auth"),
                               QStringLiteral("logout"), QString()};
        try {
            co_await fetch(session.account.controller().urlText(path), std::nullopt, session.cookie, "POST");
        } catch (const std::exception&) {
        }
    }
    try {
        NBCore::APIClient homeserver;
        co_await RequestHelpers::logout(homeserver, session.account);
    } catch (const std::exception&) {
    }
}

} // namespace Nembra::Dashboard
