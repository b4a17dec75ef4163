#include "NBCore/Files/FileBytes.h"

#include "NBCore/APIClient/APIError.h"

namespace NBCore::FileBytes {

namespace {

bool isDotSegment(QStringView segment)
{
    return segment == u"." || segment == u"..";
}

} // namespace

HTTPRequest fileRequest(const AccountSession& account, const QStringList& path, const QMap<QString, QString>& query,
                        bool matrix)
{
    // A segment from a server must never move the request elsewhere on the host, with the user's token.
    for (const QString& segment : path) {
        if (segment.isEmpty() || isDotSegment(segment) || segment.contains(u'/'))
            throw APIError::invalidAddress();
    }
    const QStringList prefix = matrix ? QStringList{QStringLiteral("_matrix")}
                                      : QStringList{QStringLiteral("api"), QStringLiteral("v1")};
    const ServerAddress& server = matrix ? account.matrix() : account.controller();
    HTTPRequest request;
    request.url = server.urlText(prefix + path, query);
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + account.accessToken().toUtf8()});
    return request;
}

QCoro::Task<QByteArray> bytes(APIClient& client, AccountSession account, QStringList path,
                              QMap<QString, QString> query, bool matrix)
{
    HTTPRequest request = fileRequest(account, path, query, matrix);
    const HTTPReply reply = co_await client.transport()->send(std::move(request));
    if (reply.status < 200 || reply.status > 299)
        throw APIError::http(reply.status, reasonPhrase(reply.status));
    co_return reply.body;
}

QCoro::Task<QByteArray> download(APIClient& client, AccountSession account, QString contentURI)
{
    const QLatin1String scheme("mxc://");
    if (!contentURI.startsWith(scheme))
        throw APIError::invalidAddress();
    const QStringList pieces = contentURI.mid(scheme.size()).split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 2 || std::any_of(pieces.begin(), pieces.end(), isDotSegment))
        throw APIError::invalidAddress();

    // Built outside the awaits: g++ 12 cannot keep string literals of an initializer list in a coroutine frame.
    const QStringList authenticated{QStringLiteral("client"), QStringLiteral("v1"), QStringLiteral("media"),
                                    QStringLiteral("download"), pieces[0], pieces[1]};
    const QStringList legacy{QStringLiteral("media"), QStringLiteral("v3"), QStringLiteral("download"), pieces[0],
                             pieces[1]};
    try {
        co_return co_await bytes(client, account, authenticated, {}, true);
    } catch (const APIError& error) {
        if (error.kind() != APIError::Kind::Http || error.status() != 404)
            throw;
    }
    // The server does not know the authenticated endpoint (co_await cannot stand in a handler).
    co_return co_await bytes(client, account, legacy, {}, true);
}

QCoro::Task<QByteArray> data(APIClient& client, AccountSession account, WorkspaceFile file)
{
    if (const WorkspaceFile::MatrixSource* media = file.matrixSource())
        co_return co_await download(client, std::move(account), media->uri);
    co_return co_await bytes(client, std::move(account), file.path(), file.query());
}

} // namespace NBCore::FileBytes
