#pragma once

#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/JSON/BodyPreparation.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/ServerAddress.h"
// Records of the deployment endpoints.
#include "NBCore/APIClient/FileDownload.h"
#include "NBCore/APIClient/TeamFile.h"
#include "NBCore/Conversation/ContextUsage.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "NBCore/Models/AccountSession.h"
#include "NBCore/Models/Attention.h"
#include "NBCore/Models/BoardTask.h"
#include "NBCore/Models/Profile.h"
#include "NBCore/Models/Workflow.h"
#include "NBCore/SecureInput/SecureInputEnvelope.h"
#include "NBCore/SecureInput/SecureInputTicket.h"
#include "NBCore/Tasks/TaskIndex.h"
#include "NBCore/Team/Team.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace NBCore {

// The one HTTP client through which the system talks to a deployment's homeserver, controller and
// dashboard. It holds only its session, so any number of requests may run at once; it never retries.
// Use it from the thread that created its session.
class APIClient {
public:
    // A Matrix rate limit: fails at once with the whole seconds the server asks to wait (1 to 300).
    class RateLimit : public NBError {
    public:
        // From the error body's `retry_after_ms` value and the reply's Retry-After header.
        RateLimit(const std::optional<JSONValue>& milliseconds, const std::optional<QString>& header);

        int seconds() const noexcept { return m_seconds; }

    private:
        explicit RateLimit(int seconds);
        int m_seconds;
    };

    // A client over the given session, or over a default one (idle limit 45 s, whole request 60 s).
    explicit APIClient(std::shared_ptr<NetworkSession> transport = {});

    const std::shared_ptr<NetworkSession>& transport() const { return m_transport; }

    // Sends a JSON request and decodes the 2xx reply as T (a record with fromJSON, JSONObject, JSONValue).
    // A reply that does not decode fails with DecodeError; any other status with APIError, a Matrix rate
    // limit as APIError 429 with the wait in its message; no reply with NetworkError, as does a request
    // whose `cancellation` is cancelled before its reply is decoded. `bodyLimit` replaces the cap that
    // performBody picks.
    template <typename T>
    QCoro::Task<T> request(ServerAddress server, QStringList path, std::optional<QString> token,
                           QString method = QStringLiteral("GET"), QMap<QString, QString> query = {},
                           std::optional<JSONObject> body = {}, std::optional<qint64> bodyLimit = std::nullopt,
                           std::shared_ptr<Cancellation> cancellation = {})
    {
        QByteArray reply;
        try {
            reply = co_await performBody(std::move(server), std::move(path), std::move(token), std::move(method),
                                         std::move(query), std::move(body), std::nullopt, false, bodyLimit,
                                         std::move(cancellation));
        } catch (const RateLimit& limit) {
            throw APIError::http(429, limit.errorDescription());
        }
        co_return decodeBody<T>(reply);
    }

    // The pipeline under every JSON endpoint: `timeout` replaces the idle limit; `noStore` bypasses cache
    // and cookies, caps the reply at 32768 bytes and reports failures with the reason phrase only.
    // Otherwise the reply is capped at `bodyLimit`, by default ReplyLimit::listing for a GET and
    // ReplyLimit::small for any other method. Unlike request(), a Matrix rate limit is thrown as RateLimit.
    template <typename T>
    QCoro::Task<T> perform(ServerAddress server, QStringList path, std::optional<QString> token, QString method,
                           QMap<QString, QString> query, std::optional<JSONObject> body,
                           std::optional<std::chrono::milliseconds> timeout, bool noStore = false,
                           std::optional<qint64> bodyLimit = std::nullopt, std::shared_ptr<Cancellation> cancellation = {})
    {
        // What is readied for the body goes with this frame: when the reply is decoded, fails or is cancelled.
        JSONReading::BodyPreparation readied;
        std::function<void(qint64)> bodyAnnounced;
        if constexpr (requires(qint64 length) { T::prepareForBody(length); })
            bodyAnnounced = [&readied](qint64 length) { readied = T::prepareForBody(length); };
        const QByteArray reply = co_await performBody(std::move(server), std::move(path), std::move(token),
                                                      std::move(method), std::move(query), std::move(body), timeout,
                                                      noStore, bodyLimit, std::move(cancellation), std::move(bodyAnnounced));
        co_return decodeBody<T>(reply);
    }

protected:
    // Decodes a 2xx body as T; a record that reads a body where it lies (parseBody) is given the body. A
    // record with prepareForBody(length) is told the announced length before the body arrives.
    template <typename T>
    static T decodeBody(const QByteArray& body)
    {
        if constexpr (requires {
                          { T::parseBody(body) } -> std::same_as<T>;
                      })
            return T::parseBody(body);
        else
            return Decoding::parse<T>(body);
    }

    // perform() up to the undecoded 2xx body.
    QCoro::Task<QByteArray> performBody(ServerAddress server, QStringList path, std::optional<QString> token,
                                        QString method, QMap<QString, QString> query, std::optional<JSONObject> body,
                                        std::optional<std::chrono::milliseconds> timeout, bool noStore,
                                        std::optional<qint64> bodyLimit = std::nullopt,
                                        std::shared_ptr<Cancellation> cancellation = {},
                                        std::function<void(qint64)> bodyAnnounced = {});

    // The largest reply body that no-store mode reads.
    static constexpr qint64 noStoreLimit = 32'768;

    // ---- Deployment endpoints: controller, sign-in, Matrix rooms, search, secure input, media, files,
    // dashboard. Each takes the signed-in account first and fails with the pipeline's errors.
    // Their definitions build every argument of a co_await expression beforehand: GCC 12 cannot
    // compile an initializer list inside one.
public:
    // The failure of the controller check after a Matrix password login that was then undone.
    // It has no text of its own: `cause` is the controller's error.
    class ControllerLoginError : public std::exception {
    public:
        explicit ControllerLoginError(std::exception_ptr cause) : m_cause(std::move(cause)) {}
        const std::exception_ptr& cause() const noexcept { return m_cause; }
        const char* what() const noexcept override { return "controller login check failed"; }

    private:
        std::exception_ptr m_cause;
    };

    // One page of a listing of room events, with the cursor of the next page when there is one.
    struct EventPage {
        QList<MatrixEvent> events;
        std::optional<QString> next;
    };

    QCoro::Task<Profile> me(AccountSession account);
    QCoro::Task<ManagerList> managers(AccountSession account, std::shared_ptr<Cancellation> cancellation = {});
    QCoro::Task<WorkerList> workers(AccountSession account);
    QCoro::Task<TeamList> teams(AccountSession account);
    QCoro::Task<TaskIndex> tasks(AccountSession account);
    QCoro::Task<ProjectList> projects(AccountSession account);
    QCoro::Task<Workflow> workflow(AccountSession account, Project project);
    QCoro::Task<AttentionResponse> attention(AccountSession account, Project project);
    // Reads the agent's context usage, or asks for the action; no-store, so errors carry the reason phrase.
    QCoro::Task<ChatContextUsage> chatContext(AccountSession account, QString room, QString agent,
                                              std::optional<ContextAction> action = std::nullopt);
    // Any JSON value, a top-level string or number included; over a session of its own (100 s / 120 s).
    QCoro::Task<JSONValue> taskTraces(AccountSession account, BoardTask task, bool main);
    // The user's avatar URL; none when the user has none (404).
    QCoro::Task<std::optional<QString>> profileAvatar(AccountSession account);

    // A Matrix password login accepted only when the controller accepts the new token; otherwise the
    // token is logged out again and ControllerLoginError is thrown.
    QCoro::Task<AccountSession> loginHuman(ServerAddress matrix, ServerAddress controller, QString username,
                                           QString password);
    // loginHuman with ControllerLoginError replaced by its cause.
    QCoro::Task<AccountSession> login(ServerAddress matrix, ServerAddress controller, QString username,
                                      QString password);
    // Ends the dashboard session first, then the account's Matrix session.
    QCoro::Task<void> logout(AccountSession account);

    // Matrix rooms. A rate limit arrives as APIError 429, except from syncUpdates, which throws RateLimit.
    QCoro::Task<SyncResponse> sync(AccountSession account, std::optional<QString> since);
    QCoro::Task<SyncResponse> sync(AccountSession account, std::optional<QString> since, bool wait);
    // The first request (no token) and one with wait false return at once; later ones long-poll 30 s.
    QCoro::Task<SyncResponse> syncUpdates(AccountSession account, std::optional<QString> since, bool wait);
    QCoro::Task<MessagePage> messages(AccountSession account, QString room, QString from);
    QCoro::Task<QList<MatrixEvent>> roomState(AccountSession account, QString room);
    QCoro::Task<QStringList> joinedRooms(AccountSession account, std::shared_ptr<Cancellation> cancellation = {});
    // A text message ("m.text" unless extra names a type) with the body, mentioning `mention` alone when
    // given; returns the new event's id.
    QCoro::Task<QString> send(AccountSession account, QString room, QString body, QString transactionID,
                              std::optional<QString> mention = std::nullopt, JSONObject extra = {},
                              std::shared_ptr<Cancellation> cancellation = {});
    // Fails with invalidResponse when a room id is joined and the reply names another room.
    QCoro::Task<void> join(AccountSession account, QString room);
    QCoro::Task<void> rejectInvite(AccountSession account, QString room);
    QCoro::Task<QString> createDirectRoom(AccountSession account, QString userID);
    // Replaces the account's whole m.direct map.
    QCoro::Task<void> setDirectRooms(AccountSession account, QMap<QString, QStringList> rooms);
    // The content's "transaction_id" moves into the path (see groupTransactionID).
    QCoro::Task<QString> sendGroupControl(AccountSession account, QString room, QString transactionID,
                                          JSONObject content);
    QCoro::Task<void> groupControl(AccountSession account, QString room, QString transactionID, JSONObject content);
    QCoro::Task<void> redact(AccountSession account, QString room, QString event, QString transactionID);
    QCoro::Task<void> markRead(AccountSession account, QString room, QString event, QString receipt);
    QCoro::Task<void> markRead(AccountSession account, QString room, QString event);

    // Search and lookups: only well-formed events of the room asked for come back.
    QCoro::Task<EventPage> searchMessages(AccountSession account, QString room, QString term,
                                          std::optional<QString> next = std::nullopt, int limit = 50);
    QCoro::Task<EventPage> searchSupplements(AccountSession account, QString room, QString from);
    QCoro::Task<MatrixEvent> originalMessage(AccountSession account, QString room, QString event);
    // Never fails: any trouble gives no quote.
    QCoro::Task<std::optional<QString>> reminderPrefix(AccountSession account, QString room, QString event);

    // Secure input: only to an https or loopback controller, for a 32-digit lower-case hex id, and every
    // reply passes SecureInputTicket::check.
    QCoro::Task<SecureInputTicket> secureInput(AccountSession account, QString id);
    QCoro::Task<SecureInputTicket> submitSecureInput(AccountSession account, QString id, SecureInputEnvelope envelope);
    QCoro::Task<SecureInputTicket> cancelSecureInput(AccountSession account, QString id);
    // Asks the running default Manager, in the user's joined private room with it, to deploy a squad.
    // Cancelling aborts whichever of its requests is running.
    QCoro::Task<QString> deploySquad(AccountSession account, QString room, QString manager, QString prompt,
                                     QUuid requestID, std::shared_ptr<Cancellation> cancellation = {});

    // Raw transfers: the body in memory both ways, a reply capped at ReplyLimit::small after a send and
    // at ReplyLimit::fileInMemory otherwise; errors carry the reason phrase only.
    // An authorised GET below "_matrix" (matrix) or "api/v1"; throws invalidAddress for a bad segment.
    static HTTPRequest fileRequest(const AccountSession& account, const QStringList& path,
                                   const QMap<QString, QString>& query, bool matrix);
    // With data: POST to the homeserver or PUT to the controller; createOnly never replaces a file.
    QCoro::Task<QByteArray> bytes(AccountSession account, QStringList path, QMap<QString, QString> query = {},
                                  bool matrix = false, std::optional<QByteArray> data = std::nullopt,
                                  QString mime = QStringLiteral("application/octet-stream"), bool createOnly = false);
    // Returns the content URI; progress gets whole percents of the body sent.
    QCoro::Task<QString> upload(AccountSession account, QString name, QByteArray data, QString mime,
                                std::function<void(int)> progress);
    QCoro::Task<QString> upload(AccountSession account, QString name, QByteArray data, QString mime);
    // Runs fetch on the authenticated media segments and once more on the older ones after a 404.
    template <typename T>
    QCoro::Task<T> media(QString mxc, QString operation, std::function<QCoro::Task<T>(QStringList)> fetch)
    {
        const std::optional<QStringList> parts = mediaParts(mxc);
        if (!parts)
            throw APIError::invalidAddress();
        const QStringList authenticated =
            QStringList{QStringLiteral("client"), QStringLiteral("v1"), QStringLiteral("media"), operation} + *parts;
        const QStringList older = QStringList{QStringLiteral("media"), QStringLiteral("v3"), operation} + *parts;
        try {
            co_return co_await fetch(authenticated);
        } catch (const APIError& error) {
            if (error.kind() != APIError::Kind::Http || error.status() != 404)
                throw;
        }
        co_return co_await fetch(older);
    }
    QCoro::Task<QByteArray> download(AccountSession account, QString mxc);
    QCoro::Task<QByteArray> thumbnail(AccountSession account, QString mxc);

    // Private local copies, streamed to disk; only a 200 reply succeeds and a failure leaves nothing.
    QCoro::Task<std::shared_ptr<FileDownload>> localFile(AccountSession account, WorkspaceFile file);
    QCoro::Task<std::shared_ptr<FileDownload>> localFile(AccountSession account, TeamFile file);

    // The dashboard, under "dashboard/api/" of the controller address, by its session cookie.
    // An account without dashboard access gets APIError::dashboardMissing() before anything is sent.
    static HTTPRequest dashboardURLRequest(const AccountSession& account, const QStringList& route,
                                           const QMap<QString, QString>& query);
    // A copy of the account with a new, checked dashboard access.
    QCoro::Task<AccountSession> connectDashboard(AccountSession account, QString password);
    // Ends the dashboard session and the dashboard's own Matrix session; never fails.
    QCoro::Task<void> logoutDashboard(AccountSession account);
    QCoro::Task<QByteArray> dashboardAvatar(AccountSession account, QString name, bool agent);

    // A team's shared files, read and written through the dashboard.
    QCoro::Task<QList<TeamFile>> teamFiles(AccountSession account, Team team, QStringList folder);
    QCoro::Task<QByteArray> teamData(AccountSession account, TeamFile file);
    // Stored as a fresh UUID, "-" and the name, never replacing a file.
    QCoro::Task<WorkspaceFile> saveToPersonal(AccountSession account, QString human, SaveDirectory directory,
                                              QString name, QByteArray data, QString mime);
    QCoro::Task<TeamFile> saveToTeam(AccountSession account, Team team, QString human, SaveDirectory directory,
                                     QString name, QByteArray data, QString mime);

private:
    template <typename T>
    QCoro::Task<T> controller(const AccountSession& account, QStringList path, QMap<QString, QString> query = {},
                              std::shared_ptr<Cancellation> cancellation = {})
    {
        const QStringList full = QStringList{QStringLiteral("api"), QStringLiteral("v1")} + path;
        co_return co_await request<T>(account.controller(), full, account.accessToken(), QStringLiteral("GET"),
                                      std::move(query), std::nullopt, std::nullopt, std::move(cancellation));
    }
    template <typename T>
    QCoro::Task<T> matrix(const AccountSession& account, QStringList path, QString method = QStringLiteral("GET"),
                          QMap<QString, QString> query = {}, std::optional<JSONObject> body = std::nullopt,
                          std::optional<qint64> bodyLimit = std::nullopt, std::shared_ptr<Cancellation> cancellation = {})
    {
        const QStringList full =
            QStringList{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3")} + path;
        co_return co_await request<T>(account.matrix(), full, account.accessToken(), std::move(method),
                                      std::move(query), std::move(body), bodyLimit, std::move(cancellation));
    }
    QCoro::Task<SecureInputTicket> secureInput(AccountSession account, QString id, std::optional<QString> action,
                                               std::optional<JSONObject> body);
    QCoro::Task<QByteArray> bytes(AccountSession account, QStringList path, QMap<QString, QString> query, bool matrix,
                                  std::optional<QByteArray> data, QString mime, bool createOnly,
                                  std::function<void(int)> progress, qint64 bodyLimit);
    static std::optional<QStringList> mediaParts(const QString& mxc);
    QCoro::Task<QByteArray> media(AccountSession account, QString mxc, QString operation, QMap<QString, QString> query,
                                  qint64 bodyLimit);
    QCoro::Task<std::shared_ptr<FileDownload>> downloadFile(HTTPRequest request, QString name);
    // An error reply's body as a JSON object; empty when it is none.
    static JSONObject replyObject(const QByteArray& body);
    QCoro::Task<HTTPReply> dashboardRequest(AccountSession account, QStringList route, QMap<QString, QString> query,
                                            qint64 bodyLimit, std::optional<QByteArray> data,
                                            QString mime = QStringLiteral("application/json"));

private:
    std::shared_ptr<NetworkSession> m_transport;
};

} // namespace NBCore
