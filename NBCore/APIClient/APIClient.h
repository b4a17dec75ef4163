#pragma once

#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/ServerAddress.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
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
    // limit as APIError 429 with the wait in its message; no reply with NetworkError.
    template <typename T>
    QCoro::Task<T> request(ServerAddress server, QStringList path, std::optional<QString> token,
                           QString method = QStringLiteral("GET"), QMap<QString, QString> query = {},
                           std::optional<JSONObject> body = {})
    {
        QByteArray reply;
        try {
            reply = co_await performBody(std::move(server), std::move(path), std::move(token), std::move(method),
                                         std::move(query), std::move(body), std::nullopt, false);
        } catch (const RateLimit& limit) {
            throw APIError::http(429, limit.errorDescription());
        }
        co_return Decoding::parse<T>(reply);
    }

protected:
    // The pipeline under every JSON endpoint: `timeout` replaces the idle limit; `noStore` bypasses cache
    // and cookies, caps the reply at 32768 bytes and reports failures with the reason phrase only.
    // Unlike request(), a Matrix rate limit is thrown as RateLimit.
    template <typename T>
    QCoro::Task<T> perform(ServerAddress server, QStringList path, std::optional<QString> token, QString method,
                           QMap<QString, QString> query, std::optional<JSONObject> body,
                           std::optional<std::chrono::milliseconds> timeout, bool noStore = false)
    {
        const QByteArray reply = co_await performBody(std::move(server), std::move(path), std::move(token),
                                                      std::move(method), std::move(query), std::move(body), timeout,
                                                      noStore);
        co_return Decoding::parse<T>(reply);
    }

    // perform() up to the undecoded 2xx body.
    QCoro::Task<QByteArray> performBody(ServerAddress server, QStringList path, std::optional<QString> token,
                                        QString method, QMap<QString, QString> query, std::optional<JSONObject> body,
                                        std::optional<std::chrono::milliseconds> timeout, bool noStore);

    // The largest reply body that no-store mode reads.
    static constexpr qint64 noStoreLimit = 32'768;

private:
    std::shared_ptr<NetworkSession> m_transport;
};

} // namespace NBCore
