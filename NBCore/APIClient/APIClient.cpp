/*
 * Sends one JSON request to a server and turns the answer into a body or a typed error.
 * performBody() checks the path, builds the request with its headers and size limit, awaits the
 * transport, and then sorts the reply by status. Matrix rate limits become a RateLimit carrying a
 * wait in seconds, and other failures become an APIError. No-store requests follow stricter rules
 * on URL, size and error text.
 */
#include "NBCore/APIClient/APIClient.h"

#include <cmath>

namespace NBCore {

namespace {

// A whole text read as a floating-point number; no surrounding space, no trailing characters.
std::optional<double> parseNumber(const QString& text)
{
    if (text.isEmpty() || text.trimmed() != text)
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Accepts the delay as a JSON number or as a string holding one, so 1500 and "1500" mean the same.
std::optional<double> millisecondsOf(const std::optional<JSONValue>& value)
{
    if (!value)
        return std::nullopt;
    if (const std::optional<double> number = value->number())
        return number;
    if (const QString* text = value->stringPtr())
        return parseNumber(*text);
    return std::nullopt;
}

int waitSeconds(const std::optional<JSONValue>& milliseconds, const std::optional<QString>& header)
{
    // The body's value takes the first place and the header the second, so the header counts only
    // when the body gives nothing usable. The header is already in seconds, the body in
    // milliseconds.
    std::optional<double> candidates[] = {std::nullopt, header ? parseNumber(*header) : std::nullopt};
    if (const std::optional<double> value = millisecondsOf(milliseconds))
        candidates[0] = *value / 1000.0;
    for (const std::optional<double>& candidate : candidates) {
        // Rounding up avoids retrying too early: 1500 ms is 1.5 and gives 2. The cap turns 500000
        // ms into 300 and is applied before the cast, so a huge value cannot overflow int. Zero,
        // negative and non-finite values fall through to the next candidate.
        if (candidate && std::isfinite(*candidate) && *candidate > 0)
            return int(std::min(300.0, std::ceil(*candidate)));
    }
    // Also reached when Retry-After holds a date, which does not parse as a number.
    return 30;
}

// A "." or ".." segment would be resolved away by the HTTP stack and move the request elsewhere on
// the server, with the user's token, and an empty one names another resource than the id that was
// missing ("tasks//files", "tasks/" for "tasks/{key}"); an id from a server must never do either. The
// dashboard's routes end in "/", written as a last empty segment: the one place where one is legal.
bool safePath(const QStringList& path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString& segment = path[i];
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        // So "dashboard", "api", "" passes, while "tasks", "" and an empty segment in the middle
        // are refused.
        if (segment.isEmpty() && (i + 1 != path.size() || path.first() != QLatin1String("dashboard")))
            return false;
    }
    return true;
}

JSONObject errorObject(const QByteArray& body)
{
    // An error body may be HTML, cut short or empty. Text that does not parse, or is not an
    // object, gives an empty object, so the caller still reports the HTTP status instead of a
    // decoding error.
    try {
        const JSONValue value = JSONValue::parse(body);
        if (const JSONObject* object = value.objectPtr())
            return *object;
    } catch (const DecodeError&) {
    }
    return {};
}

} // namespace

JSONObject APIClient::replyObject(const QByteArray& body)
{
    return errorObject(body);
}

// The wait is worked out once and passed on, so the message shown and m_seconds cannot disagree.
APIClient::RateLimit::RateLimit(const std::optional<JSONValue>& milliseconds, const std::optional<QString>& header)
    : RateLimit(waitSeconds(milliseconds, header))
{
}

APIClient::RateLimit::RateLimit(int seconds)
    : NBError(QStringLiteral("请求过于频繁，请在 %1 秒后重试。").arg(seconds)), m_seconds(seconds)
{
}

APIClient::APIClient(std::shared_ptr<NetworkSession> transport)
    : m_transport(transport ? std::move(transport) : std::make_shared<NetworkSession>())
{
}

QCoro::Task<QByteArray> APIClient::performBody(ServerAddress server, QStringList path, std::optional<QString> token,
                                               QString method, QMap<QString, QString> query,
                                               std::optional<JSONObject> body,
                                               std::optional<std::chrono::milliseconds> timeout, bool noStore,
                                               std::optional<qint64> bodyLimit, std::shared_ptr<Cancellation> cancellation,
                                               std::function<void(qint64)> bodyAnnounced)
{
    // Checked before the request is built, so a refused path never reaches the network and the
    // token is not sent.
    if (!safePath(path))
        throw APIError::invalidAddress();

    HTTPRequest request;
    request.url = server.urlText(path, query);
    request.method = method.toUtf8();
    request.idleTimeout = timeout;
    request.noStore = noStore;
    request.cancellation = std::move(cancellation);
    request.bodyAnnounced = std::move(bodyAnnounced);
    // An explicit limit wins; otherwise GET gets the listing limit and other methods the small
    // one. For a no-store request the cap below can lower this but not raise it.
    request.bodyLimit = bodyLimit.value_or(method == QLatin1String("GET") ? ReplyLimit::listing : ReplyLimit::small);
    request.headers.emplaceBack("Accept", "application/json");
    if (noStore) {
        request.headers.emplaceBack("Cache-Control", "no-store");
        request.bodyLimit = std::min(request.bodyLimit, noStoreLimit);
    }
    if (token)
        request.headers.emplaceBack("Authorization", "Bearer " + token->toUtf8());
    // An empty object is still a body and gets its Content-Type; only an absent one sends none.
    if (body) {
        request.headers.emplaceBack("Content-Type", "application/json");
        request.body = JSONValue(*body).serialize();
    }

    const HTTPReply reply = co_await m_transport->send(std::move(request));
    // The URL is built again from the same parts, and a no-store reply that reports a different
    // one is refused even if its status is 200.
    if (noStore && reply.url != QUrl::fromEncoded(server.urlText(path, query), QUrl::StrictMode))
        throw APIError::invalidResponse();
    // A no-store reply is held to its cap before its status is looked at.
    if (noStore && reply.bodyDropped)
        throw APIError::replyTooLarge();
    if (reply.status >= 200 && reply.status <= 299)
        co_return reply.body;
    // The server's own error text is left out for no-store requests; the message comes from the
    // status alone.
    if (noStore)
        throw APIError::http(reply.status, reasonPhrase(reply.status));

    const JSONObject error = errorObject(reply.body);
    const std::optional<QString> errcode = error.string(u"errcode");
    // Either sign is enough: status 429, or the errcode under another status. Outside "_matrix" a
    // 429 ends as an ordinary HTTP error below.
    if (!path.isEmpty() && path.first() == QLatin1String("_matrix")
        && (reply.status == 429 || errcode == QLatin1String("M_LIMIT_EXCEEDED"))) {
        const JSONValue* milliseconds = error.find(u"retry_after_ms");
        const std::optional<QByteArray> header = reply.header("Retry-After");
        throw RateLimit(milliseconds ? std::optional<JSONValue>(*milliseconds) : std::nullopt,
                        header ? std::optional<QString>(QString::fromLatin1(*header)) : std::nullopt);
    }
    // The message is the first one present of "error", "message" and the standard phrase for the
    // status.
    throw APIError::http(reply.status,
                         error.string(u"error").value_or(error.string(u"message").value_or(reasonPhrase(reply.status))));
}

} // namespace NBCore
