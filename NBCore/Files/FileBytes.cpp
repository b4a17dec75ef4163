/*
 * Fetches raw file bytes by handing requests to the API client. data picks the route from the
 * file's source: the media repository for Matrix files, the controller for the rest.
 */
#include "NBCore/Files/FileBytes.h"

namespace NBCore::FileBytes {

HTTPRequest fileRequest(const AccountSession& account, const QStringList& path, const QMap<QString, QString>& query,
                        bool matrix)
{
    return APIClient::fileRequest(account, path, query, matrix);
}

QCoro::Task<QByteArray> bytes(APIClient& client, AccountSession account, QStringList path,
                              QMap<QString, QString> query, bool matrix)
{
    co_return co_await client.bytes(std::move(account), std::move(path), std::move(query), matrix);
}

QCoro::Task<QByteArray> download(APIClient& client, AccountSession account, QString contentURI)
{
    co_return co_await client.download(std::move(account), std::move(contentURI));
}

QCoro::Task<QByteArray> data(APIClient& client, AccountSession account, WorkspaceFile file)
{
    // The pointer looks into the coroutine's own copy of the file, so it stays valid across the
    // suspension.
    if (const WorkspaceFile::MatrixSource* media = file.matrixSource())
        co_return co_await download(client, std::move(account), media->uri);
    co_return co_await bytes(client, std::move(account), file.path(), file.query());
}

} // namespace NBCore::FileBytes
