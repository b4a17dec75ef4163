/*
 * Carries the HTTP traffic with the dashboard and the media uploads. fetch() is the general
 * request, used by avatar(), login(), logout() and the attachment upload; preview() and download()
 * install their own body sinks to collect a reply in memory or on disk. All three turn a status
 * outside 200 to 299 into an APIError. Requests go through the shared transport() unless the
 * caller passes a session where one is accepted. login() yields the session whose cookie and token
 * logout() later gives up.
 */
#include "Nembra/Dashboard/Dashboard.h"

#include "Nembra/Requests/RequestHelpers.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QTemporaryFile>

namespace Nembra::Dashboard {

namespace {

const QString sessionCookie = QStringLiteral("nb_dash_sess");

// The first "nb_dash_sess" cookie the reply sets; a Secure one counts only when it came over HTTPS.
std::optional<QString> sessionCookieOf(const NBCore::HTTPReply& reply, bool overHTTPS)
{
    // A reply may repeat the header, and each one may be parsed into several cookies, so both
    // levels are searched.
    for (const auto& [name, value] : reply.headers) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(value)) {
            if (cookie.name() != sessionCookie.toLatin1() || (cookie.isSecure() && !overHTTPS))
                continue;
            // Name and value are joined as "name=value", the form fetch() puts unchanged into the
            // Cookie header.
            return QString::fromLatin1(cookie.name() + '=' + cookie.value());
        }
    }
    return std::nullopt;
}

// An absent text becomes an empty one, so callers need a single isEmpty() test.
QString text(const NBCore::JSONObject& object, QStringView key)
{
    return object.string(key).value_or(QString());
}

} // namespace

NBCore::NetworkSession& transport()
{
    // 15 s of silence at most, but no cap on the whole transfer beyond a week: attachments of any size
    // go up through this session.
    static NBCore::NetworkSession* session =
        new NBCore::NetworkSession(NBCore::NetworkSession::Limits{std::chrono::seconds(15), std::chrono::days(7)});
    return *session;
}

std::chrono::milliseconds uploadAllowance(qint64 size)
{
    constexpr qint64 slowestBytesPerSecond = 64 * 1024;
    // 6,553,600 bytes at 65,536 a second take 100 s, which with the fixed minute allows 160 s. The
    // division drops fractions, so anything under 64 KiB gets just the minute.
    return std::chrono::minutes(1) + std::chrono::seconds(size / slowestBytesPerSecond);
}

ReadTooLarge::ReadTooLarge() : NBError(QStringLiteral("文件太大，无法预览。")) {}

QCoro::Task<NBCore::HTTPReply> fetch(QByteArray url, std::optional<QString> token, std::optional<QString> cookie,
                                      QByteArray method, std::optional<RequestBody> body, QByteArray type,
                                      NBCore::NetworkSession* session, std::shared_ptr<UploadProgress> progress,
                                      std::optional<std::chrono::milliseconds> timeout, qint64 bodyLimit,
                                      std::shared_ptr<NBCore::Cancellation> cancellation)
{
    NBCore::HTTPRequest request;
    request.cancellation = std::move(cancellation);
    request.url = std::move(url);
    request.method = std::move(method);
    request.idleTimeout = timeout;
    request.bodyLimit = bodyLimit;
    // A reply trickling in must not hold the room's send slot for the session's week.
    request.totalTimeout = uploadAllowance(body ? body->size : 0);
    if (progress && body) {
        const qint64 total = body->size;
        progress->total = total;
        progress->completed = 0;
        // The callback holds its own reference to the progress and a copy of the total, so it does
        // not depend on `body`, which is emptied further down.
        request.uploadProgress = [progress, total](int percent) {
            // Multiplying first matters in whole numbers: 25 percent of 2000 gives 500, whereas 25
            // / 100 would already be 0.
            progress->completed = total * percent / 100;
            if (progress->moved)
                progress->moved();
        };
    }
    // The type is sent only along with a body; for a plain GET the argument has no effect.
    if (body)
        request.headers.append({"Content-Type", type});
    if (token)
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    if (cookie)
        request.headers.append({"Cookie", cookie->toUtf8()});
    // A body with a path is handed over as a file name and not loaded here; otherwise the bytes
    // are moved, not copied.
    if (body && !body->path.isEmpty())
        request.bodyFile = body->path;
    else if (body)
        request.body = std::move(body->bytes);
    NBCore::HTTPReply reply = co_await (session ? *session : transport()).send(std::move(request));
    if (reply.status < 200 || reply.status > 299)
        throw NBCore::APIError::http(reply.status, NBCore::reasonPhrase(reply.status));
    co_return reply;
}

QCoro::Task<QByteArray> preview(NBCore::HTTPRequest request, qint64 limit, NBCore::NetworkSession* session)
{
    QByteArray body;
    std::optional<int> refusedStatus;
    // The session refuses an announced or received length past the limit.
    request.bodyLimit = limit;
    // The sink writes to locals of this coroutine, which stay alive while send() is awaited. It
    // refuses the first piece of an error reply, so an error page never ends up in the preview.
    request.bodySink = [&](int status, QByteArrayView piece) {
        if (status < 200 || status > 299) {
            refusedStatus = status;
            return false;
        }
        body += piece;
        return true;
    };
    NBCore::HTTPReply reply;
    try {
        reply = co_await (session ? *session : transport()).send(std::move(request));
    } catch (const NBCore::APIError& error) {
        // Only the size refusal gets the preview's own message; every other APIError passes on
        // unchanged.
        if (error.kind() == NBCore::APIError::Kind::ReplyTooLarge)
            throw ReadTooLarge();
        throw;
    }
    // An error reply with an empty body may never reach the sink, so the final status is tested as
    // well.
    if (refusedStatus || reply.status < 200 || reply.status > 299)
        throw NBCore::APIError::http(reply.status, NBCore::reasonPhrase(reply.status));
    co_return body;
}

QCoro::Task<std::shared_ptr<NBCore::FileDownload>> download(NBCore::HTTPRequest request, QString name, qint64 limit,
                                                            std::function<void(qint64)> received)
{
    // A refusal for size leaves this function as the session raised it, not as ReadTooLarge.
    request.bodyLimit = limit;
    // The folder goes away with `file` on every failure and cancellation.
    const std::shared_ptr<NBCore::FileDownload> file = NBCore::FileDownload::temporary(name);
    bool written = true;
    qint64 count = 0;
    request.bodySink = [file, &written, &count, &received](int status, QByteArrayView piece) {
        if (status < 200 || status > 299)
            return false;
        // Once an append fails, `written` stays false and nothing more is appended.
        written = written && file->append(piece);
        count += piece.size();
        // Reports the running total, not the piece: pieces of 4000 and 1000 bytes report 4000 and
        // then 5000.
        if (written && received)
            received(count);
        return written;
    };
    const int status = (co_await transport().send(std::move(request))).status;
    // Tested before the status, so that a failed write under a 200 reply is still an error. A
    // piece refused for its status leaves `written` true and falls through to the next test.
    if (!written)
        throw NBCore::APIError::invalidResponse();
    if (status < 200 || status > 299)
        throw NBCore::APIError::http(status, NBCore::reasonPhrase(status));
    // Reached only when the status was good and every piece was stored.
    file->finish();
    co_return file;
}

QCoro::Task<QByteArray> avatar(Portrait portrait, NBCore::AccountSession account, std::optional<QString> cookie,
                               std::shared_ptr<NBCore::Cancellation> cancellation)
{
    // Kind and name become path segments. An empty one would change the path's shape, and "." or
    // ".." would be resolved to a different path.
    if (portrait.kind.isEmpty() || portrait.name.isEmpty() || portrait.name == u"." || portrait.name == u"..")
        throw NBCore::APIError::invalidResponse();
    const QStringList path{QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("nembra"),
                           QStringLiteral("avatars"), portrait.kind, portrait.name, QString()};
    // Exactly one credential is sent: the cookie when there is one, else the access token.
    const std::optional<QString> token = cookie ? std::nullopt : std::optional(account.accessToken());
    const QByteArray url = account.controller().urlText(path);
    const NBCore::HTTPReply reply = co_await fetch(url, token, cookie, "GET", std::nullopt, "application/json",
                                                   nullptr, nullptr, std::nullopt, NBCore::ReplyLimit::picture,
                                                   std::move(cancellation));
    co_return reply.body;
}

QCoro::Task<LoginSession> login(NBCore::ServerAddress address, QString user, QString password)
{
    const QStringList path{QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("auth"),
                           QStringLiteral("login"), QString()};
    const NBCore::JSONObject body{{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
    const NBCore::HTTPReply reply =
        co_await fetch(address.urlText(path), std::nullopt, std::nullopt, "POST", NBCore::JSONValue(body).serialize());
    const NBCore::JSONObject answer = NBCore::Decoding::parse<NBCore::JSONObject>(reply.body);
    // A missing object is replaced by an empty one, so it ends in the same check as a missing
    // token or user ID.
    const NBCore::JSONObject matrix = answer.object(u"matrix").value_or(NBCore::JSONObject());
    const QString token = text(matrix, u"accessToken");
    const QString userID = text(matrix, u"userId");
    if (token.isEmpty() || userID.isEmpty())
        throw NBCore::APIError::invalidResponse();
    const bool overHTTPS = !address.usesUnencryptedHTTP();
    // The address used to sign in fills both address slots of the account. The cookie is optional:
    // a reply without a usable one still signs in, and later calls then rely on the token.
    co_return LoginSession{NBCore::AccountSession(address, address, token, userID), sessionCookieOf(reply, overHTTPS)};
}

// Ends the dashboard session and the homeserver session in two separate attempts. Each catches its
// own exceptions, so a failed first request does not stop the second, and the caller learns of
// neither failure.
QCoro::Task<> logout(LoginSession session)
{
    if (session.cookie) {
        const QStringList path{QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("auth"),
                               QStringLiteral("logout"), QString()};
        try {
            // Authorised by the cookie alone, which is why the step is skipped without one.
            co_await fetch(session.account.controller().urlText(path), std::nullopt, session.cookie, "POST");
        } catch (const std::exception&) {
        }
    }
    try {
        // The client is a local of this coroutine and so lives until the awaited logout has ended.
        NBCore::APIClient homeserver;
        co_await RequestHelpers::logout(homeserver, session.account);
    } catch (const std::exception&) {
    }
}

} // namespace Nembra::Dashboard
