/*
 * Describes the file a draft carries and uploads it to the homeserver. Contents sit either in
 * `bytes` or in a copy on disk, and size() and upload() both prefer the copy. The MIME type is
 * derived from the name's extension each time, so the image() factories choose a name that leads
 * back to the detected type.
 */
#include "Nembra/Dashboard/Attachment.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Dashboard/Portrait.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/FileDownload.h"
#include "NBCore/JSON/Decoding.h"

#include <QFile>
#include <QMimeDatabase>

#include <algorithm>

namespace Nembra {

namespace {

// The part after the last dot; none for a name without one.
QString extension(const QString& name)
{
    // "a.tar.gz" gives "gz", ".profile" gives "profile", and a name ending in a dot gives an empty
    // text, which callers treat like no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

QString Attachment::type() const
{
    const QString suffix = extension(name);
    if (suffix.isEmpty())
        return QStringLiteral("application/octet-stream");
    // Only the last extension is looked up, under a made-up name, and no file is opened.
    // "a.tar.gz" is therefore typed as "x.gz".
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    return mime.isValid() && !mime.isDefault() ? mime.name() : QStringLiteral("application/octet-stream");
}

qint64 Attachment::size() const
{
    return copy ? copy->size() : bytes.size();
}

QString Attachment::detail() const
{
    const QString suffix = extension(name);
    const QString kind = suffix.isEmpty() ? type() : suffix.toUpper();
    return kind + QStringLiteral(" · ") + fileSize(size());
}

NBCore::JSONObject Attachment::content(const QString& contentURI, const QString& caption) const
{
    const QString mime = type();
    const NBCore::JSONObject info{{QStringLiteral("mimetype"), mime}, {QStringLiteral("size"), size()}};
    // The choice between image and file follows the name's extension, not the contents.
    return NBCore::JSONObject{
        {QStringLiteral("msgtype"), mime.startsWith(u"image/") ? QStringLiteral("m.image") : QStringLiteral("m.file")},
        {QStringLiteral("filename"), name},
        {QStringLiteral("body"), caption.isEmpty() ? name : caption},
        {QStringLiteral("url"), contentURI},
        {QStringLiteral("info"), info},
    };
}

Attachment Attachment::image(const QByteArray& bytes)
{
    // The type follows the bytes, never a name that came with them.
    const QMimeType mime = QMimeDatabase().mimeTypeForData(bytes);
    // A type without a suffix is refused too, because type() could not recover it from the name
    // built below.
    if (!mime.name().startsWith(u"image/") || mime.preferredSuffix().isEmpty())
        throw NBCore::APIError::invalidResponse();
    return Attachment{QStringLiteral("图片.") + mime.preferredSuffix(), bytes, std::nullopt};
}

Attachment Attachment::image(std::shared_ptr<const NBCore::FileDownload> copy)
{
    QFile file(copy->path());
    if (!file.open(QIODevice::ReadOnly))
        throw NBCore::APIError::invalidResponse();
    // Enough of the start for every image type's signature.
    Attachment named = image(file.read(4096));
    // These bytes are just the start of the file. They are dropped so that the contents have one
    // source, the copy.
    named.bytes.clear();
    named.copy = std::move(copy);
    return named;
}

std::optional<double> UploadProgress::fraction() const
{
    if (total <= 0)
        return std::nullopt;
    // 512 of 2048 bytes gives 0.25. The clamp keeps the result in range should the count pass the
    // total.
    return std::clamp(double(completed) / double(total), 0.0, 1.0);
}

QCoro::Task<QString> upload(const Attachment& attachment, NBCore::AccountSession account,
                            std::shared_ptr<UploadProgress> progress, NBCore::NetworkSession* transport)
{
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("media"), QStringLiteral("v3"), QStringLiteral("upload")};
    const QMap<QString, QString> query{{QStringLiteral("filename"), attachment.name}};
    const QByteArray url = account.matrix().urlText(path, query);
    const QByteArray type = attachment.type().toUtf8();
    // Built before the wait: GCC mishandles a conditional's temporaries inside a co_await expression.
    Dashboard::RequestBody body = attachment.copy ? Dashboard::RequestBody::file(attachment.copy->path(), attachment.size())
                                                  : Dashboard::RequestBody(attachment.bytes);
    const NBCore::HTTPReply reply =
        co_await Dashboard::fetch(url, account.accessToken(), std::nullopt, "POST", std::move(body), type, transport,
                                  std::move(progress));
    const NBCore::JSONObject answer = NBCore::Decoding::parse<NBCore::JSONObject>(reply.body);
    const std::optional<QString> uri = answer.string(u"content_uri");
    // The check has to turn away an absent URI as well, since it is dereferenced right after.
    if (!Portrait::media(uri))
        throw NBCore::APIError::invalidResponse();
    co_return *uri;
}

} // namespace Nembra
