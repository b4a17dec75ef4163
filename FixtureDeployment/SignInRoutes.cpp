/*
 * Plays the sign-in side of a deployment with handlers that share one account, one set of live
 * tokens and one lock. A Matrix or dashboard login checks the password and adds a token to the
 * set, the profile route accepts a token found there, and the Matrix logout takes it out. The
 * handlers hold this state through a shared_ptr, so it outlives the SignInRoutes object if the
 * server does.
 */
#include "FixtureDeployment/SignInRoutes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace NBFixture {

namespace {

Reply matrixError(int status, const char* code, const char* message)
{
    return Reply::json(status, QJsonDocument(QJsonObject{{"errcode", code}, {"error", message}}).toJson(QJsonDocument::Compact));
}

// The prefix match is case-sensitive and 7 is its length, so "Bearer token-1" gives "token-1". A
// bare "Bearer " gives an empty token, which is never issued and so is refused by the callers.
std::optional<QByteArray> bearer(const RecordedRequest& request)
{
    const std::optional<QByteArray> header = request.header("Authorization");
    if (!header || !header->startsWith("Bearer "))
        return std::nullopt;
    return header->mid(7);
}

} // namespace

SignInRoutes::SignInRoutes(FixtureServer& server, Account account)
    : SignInRoutes(server, server, std::move(account))
{
}

SignInRoutes::SignInRoutes(FixtureServer& matrix, FixtureServer& controller, Account account)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->account = std::move(account);
    const std::shared_ptr<Shared> shared = m_shared;

    // Issues a token for a correct user and password, or none.
    auto issue = [shared](const QByteArray& user, const QByteArray& password) -> std::optional<QByteArray> {
        // The lock is taken in here and std::mutex is not recursive, so a handler must call this
        // before it takes its own guard; the other order would deadlock.
        std::lock_guard guard(shared->lock);
        if (user != shared->account.user || password != shared->account.password)
            return std::nullopt;
        // The counter only grows, so no token is handed out twice: the first login gets "token-1",
        // the second "token-2", and both stay valid side by side.
        const QByteArray token = "token-" + QByteArray::number(++shared->issued);
        shared->tokens.insert(token);
        return token;
    };

    matrix.route("POST", "/_matrix/client/v3/login", [shared, issue](const RecordedRequest& request) {
        // A malformed body parses to an empty object and missing fields to empty strings, so bad
        // input ends in the ordinary comparison and its 403 unless the account itself has empty
        // credentials.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const std::optional<QByteArray> token =
            issue(body["identifier"].toObject()["user"].toString().toUtf8(), body["password"].toString().toUtf8());
        if (!token)
            return matrixError(403, "M_FORBIDDEN", "Invalid username or password");
        std::lock_guard guard(shared->lock);
        return Reply::json(200, QJsonDocument(QJsonObject{{"access_token", QString::fromUtf8(*token)},
                                                          {"user_id", QString::fromUtf8(shared->account.userID)},
                                                          {"device_id", "DEVICE"}})
                                    .toJson(QJsonDocument::Compact));
    });

    matrix.route("POST", "/_matrix/client/v3/logout", [shared](const RecordedRequest& request) {
        std::lock_guard guard(shared->lock);
        const std::optional<QByteArray> token = bearer(request);
        // remove() tells whether the token was in the set, so checking and revoking are one step,
        // and a second logout with the same token gets the 401.
        if (!token || !shared->tokens.remove(*token))
            return matrixError(401, "M_UNKNOWN_TOKEN", "Unknown token");
        return Reply::json(200, "{}");
    });

    controller.route("GET", "/api/v1/me", [shared](const RecordedRequest& request) {
        std::lock_guard guard(shared->lock);
        const std::optional<QByteArray> token = bearer(request);
        if (!token || !shared->tokens.contains(*token))
            return Reply::json(401, R"({"error":"unauthorized"})");
        return Reply::json(200, QJsonDocument(QJsonObject{{"name", QString::fromUtf8(shared->account.name)},
                                                          {"permissionLevel", shared->account.permissionLevel}})
                                    .toJson(QJsonDocument::Compact));
    });

    controller.route("GET", "/dashboard/api/auth/session/", [shared](const RecordedRequest&) {
        std::lock_guard guard(shared->lock);
        if (!shared->account.dashboardAuthenticated)
            return Reply::json(404, R"({"error":"not found"})");
        // The value is spliced in unquoted and must be valid JSON itself: "false" gives
        // {"authenticated":false}. The probe looks at neither cookie nor token.
        return Reply::json(200, R"({"authenticated":)" + *shared->account.dashboardAuthenticated + "}");
    });

    controller.route("POST", "/dashboard/api/auth/login/", [shared, issue](const RecordedRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Tokens from here join the same set as Matrix ones, so they also open the profile route
        // and can be ended by the Matrix logout.
        const std::optional<QByteArray> token =
            issue(body["username"].toString().toUtf8(), body["password"].toString().toUtf8());
        if (!token)
            return Reply::json(401, R"({"error":"invalid credentials"})");
        std::lock_guard guard(shared->lock);
        Reply reply = Reply::json(200, QJsonDocument(QJsonObject{
                                                         {"matrix", QJsonObject{{"accessToken", QString::fromUtf8(*token)},
                                                                                {"userId", QString::fromUtf8(shared->account.userID)}}},
                                                     })
                                           .toJson(QJsonDocument::Compact));
        if (shared->account.dashboardCookie)
            reply.withHeader("Set-Cookie", *shared->account.dashboardCookie);
        return reply;
    });

    // Touches no shared state: tokens leave the set through the Matrix logout alone.
    controller.route("POST", "/dashboard/api/auth/logout/", [](const RecordedRequest&) { return Reply::json(200, "{}"); });
}

QSet<QByteArray> SignInRoutes::liveTokens() const
{
    // The set is copied under the lock, so the caller gets a snapshot that later logins and
    // logouts do not change.
    std::lock_guard guard(m_shared->lock);
    return m_shared->tokens;
}

} // namespace NBFixture
