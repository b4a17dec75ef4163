/*
 * Transfers whole files in memory between the client and either the Matrix server or the
 * controller. The longer bytes overload does the work: fileRequest builds the address and
 * authorisation, the transport sends, and a status outside 200 to 299 becomes an APIError. Uploads
 * call it directly and return the mxc address from the reply. Downloads and thumbnails reach it
 * through media, which hands a fetch function to the shared media template.
 */
#include "NBCore/APIClient/APIClient.h"

namespace NBCore {

namespace {

// Accepts one plain path segment. "a/b" would add a level to the path, ".." would climb out of it,
// and an empty segment would leave a double slash.
bool transferSegment(const QString& segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..")
        && !segment.contains(QLatin1Char('/'));
}

// With "scale" the server keeps the picture's proportions, so the result need not measure exactly
// 400 by 320.
const QMap<QString, QString> thumbnailQuery{{QStringLiteral("width"), QStringLiteral("400")},
                                            {QStringLiteral("height"), QStringLiteral("320")},
                                            {QStringLiteral("method"), QStringLiteral("scale")}};

} // namespace

// The flag picks both the server and the prefix: media, v3, upload becomes _matrix/media/v3/upload
// on the Matrix server when it is true, and would start with api/v1 on the controller when false.
// Both get the account's own token as a bearer header.
HTTPRequest APIClient::fileRequest(const AccountSession& account, const QStringList& path,
                                   const QMap<QString, QString>& query, bool matrix)
{
    if (!std::all_of(path.cbegin(), path.cend(), transferSegment))
        throw APIError::invalidAddress();
    const ServerAddress& server = matrix ? account.matrix() : account.controller();
    const QStringList prefix = matrix ? QStringList{QStringLiteral("_matrix")}
                                      : QStringList{QStringLiteral("api"), QStringLiteral("v1")};
    HTTPRequest request;
    request.url = server.urlText(prefix + path, query);
    request.headers.append({QByteArray("Authorization"), "Bearer " + account.accessToken().toUtf8()});
    return request;
}

QCoro::Task<QByteArray> APIClient::bytes(AccountSession account, QStringList path, QMap<QString, QString> query,
                                         bool matrix, std::optional<QByteArray> data, QString mime, bool createOnly)
{
    // Chosen before data is moved away below. An upload expects only a short answer, whereas a
    // download may return a whole file.
    const qint64 bodyLimit = data ? ReplyLimit::small : ReplyLimit::fileInMemory;
    co_return co_await bytes(std::move(account), std::move(path), std::move(query), matrix, std::move(data),
                             std::move(mime), createOnly, std::function<void(int)>(), bodyLimit);
}

QCoro::Task<QByteArray> APIClient::bytes(AccountSession account, QStringList path, QMap<QString, QString> query,
                                         bool matrix, std::optional<QByteArray> data, QString mime, bool createOnly,
                                         std::function<void(int)> progress, qint64 bodyLimit)
{
    HTTPRequest request = fileRequest(account, path, query, matrix);
    request.bodyLimit = bodyLimit;
    if (data) {
        // Matrix takes uploads by POST, the controller by PUT at the path the file is to have.
        request.method = matrix ? "POST" : "PUT";
        request.headers.append({QByteArray("Content-Type"), mime.toUtf8()});
        // The server must never replace an existing file with this one.
        if (createOnly)
            request.headers.append({QByteArray("If-None-Match"), QByteArray("*")});
        request.body = std::move(*data);
    }
    request.uploadProgress = std::move(progress);
    const HTTPReply reply = co_await m_transport->send(std::move(request));
    // Redirects fail here as well, since a 3xx status lies outside the range.
    if (reply.status < 200 || reply.status > 299)
        throw APIError::http(reply.status, reasonPhrase(reply.status));
    co_return reply.body;
}

QCoro::Task<QString> APIClient::upload(AccountSession account, QString name, QByteArray data, QString mime,
                                       std::function<void(int)> progress)
{
    const QStringList path{QStringLiteral("media"), QStringLiteral("v3"), QStringLiteral("upload")};
    const QMap<QString, QString> query{{QStringLiteral("filename"), name}};
    const QByteArray reply =
        co_await bytes(account, path, query, true, std::move(data), std::move(mime), false, std::move(progress),
                       ReplyLimit::small);
    const std::optional<QString> uri = Decoding::parse<JSONObject>(reply).string(u"content_uri");
    // An address that mediaParts cannot split could not be downloaded again later, so it is
    // refused now.
    if (!uri || !mediaParts(*uri))
        throw APIError::invalidResponse();
    co_return *uri;
}

QCoro::Task<QString> APIClient::upload(AccountSession account, QString name, QByteArray data, QString mime)
{
    co_return co_await upload(std::move(account), std::move(name), std::move(data), std::move(mime),
                              std::function<void(int)>([](int) {}));
}

std::optional<QStringList> APIClient::mediaParts(const QString& mxc)
{
    if (!mxc.startsWith(QLatin1String("mxc://")))
        return std::nullopt;
    const QStringList parts = mxc.mid(6).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }
    return parts;
}

QCoro::Task<QByteArray> APIClient::media(AccountSession account, QString mxc, QString operation,
                                         QMap<QString, QString> query, qint64 bodyLimit)
{
    // Captures account and query by reference, which holds because this coroutine awaits the
    // result and so keeps its frame alive until the transfer ends.
    const std::function<QCoro::Task<QByteArray>(QStringList)> fetch = [this, &account, &query,
                                                                       bodyLimit](QStringList segments) {
        return bytes(account, segments, query, true, std::nullopt, QString(), false, std::function<void(int)>(),
                     bodyLimit);
    };
    co_return co_await media<QByteArray>(mxc, operation, fetch);
}

QCoro::Task<QByteArray> APIClient::download(AccountSession account, QString mxc)
{
    co_return co_await media(std::move(account), std::move(mxc), QStringLiteral("download"), QMap<QString, QString>(),
                             ReplyLimit::fileInMemory);
}

QCoro::Task<QByteArray> APIClient::thumbnail(AccountSession account, QString mxc)
{
    co_return co_await media(std::move(account), std::move(mxc), QStringLiteral("thumbnail"), thumbnailQuery,
                             ReplyLimit::picture);
}

} // namespace NBCore
