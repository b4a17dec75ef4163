/*
 * Fetches the picture of a chat attachment, decodes it within fixed limits and converts it to and
 * from the byte form kept in a cache. Loading asks the server for a thumbnail, may fall back to
 * the whole file, and hands the body to a small thread pool for decoding. Packing and unpacking
 * must agree on one layout: two 32-bit sizes, then the premultiplied pixels.
 */
#include "Nembra/ChatImage/ChatThumbnail.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Requests/QueuedWork.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"

#include <QBuffer>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>

namespace Nembra::ChatThumbnail {

namespace {

// QImageReader counts its allocation limit in MiB; four bytes a pixel.
constexpr int allocationLimit = int(pixelLimit * 4 / (1024 * 1024)) + 1;

bool acceptedFormat(const QByteArray& format)
{
    // No SVG: its reader follows references to local files.
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "gif", "webp", "bmp", "tiff", "tif"};
    return formats.contains(format.toLower());
}

// Decoding runs on half the cores at most, so that a screenful of large pictures never leaves the GUI
// thread waiting for one.
QThreadPool& decoders()
{
    // The pool is never deleted, so no destructor waits for its threads at exit. With 8 cores it
    // runs 4 decoders; with 1 core the half rounds to 0 and is raised to 1.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        made->setObjectName(QStringLiteral("Nembra.chatThumbnails"));
        return made;
    }();
    return *pool;
}

NBCore::HTTPRequest mediaRequest(const NBCore::AccountSession& account, const QString& operation,
                                 const Portrait::MediaID& media, const QMap<QString, QString>& query)
{
    NBCore::HTTPRequest request = NBCore::APIClient::fileRequest(
        account, {QStringLiteral("client"), QStringLiteral("v1"), QStringLiteral("media"), operation, media.server, media.id},
        query, true);
    request.noStore = true;
    return request;
}

} // namespace

QImage decode(QByteArrayView bytes)
{
    if (bytes.size() > byteLimit)
        return {};
    QByteArray data = bytes.toByteArray();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format comes from the bytes themselves, and unrecognised bytes give an empty format,
    // which the list refuses.
    reader.setDecideFormatFromContent(true);
    if (!acceptedFormat(reader.format()))
        return {};
    const QSize source = reader.size();
    // Checked from the header before any pixel is decoded. The product is taken in 64 bits because
    // 65536 × 65536 would overflow an int.
    if (!source.isValid() || qint64(source.width()) * source.height() > pixelLimit)
        return {};
    reader.setAllocationLimit(allocationLimit);
    // The turn is applied after scaling: a 4000 × 3000 source is read at 600 × 450 and may come
    // out as 450 × 600. A 6000 × 4 strip would scale to 600 × 0, so its height is raised to 1.
    reader.setAutoTransform(true);
    // The scaled size is in the file's own orientation: the longer side stays the longer side.
    if (std::max(source.width(), source.height()) > longestSide)
        reader.setScaledSize(source.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A reader that ignored the scaled size still gives at most 600 px.
    if (std::max(image.width(), image.height()) > longestSide)
        image = image.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The parameters are taken by value because they must outlive each suspension; the media pointer
// and the account reference below point into them. The transport is a bare pointer, used again
// after the first wait, so it must live until the load ends.
QCoro::Task<QImage> load(WorkFile file, LoginSession login, NBCore::NetworkSession* transport)
{
    const auto* attachment = std::get_if<WorkFile::Media>(&file.source);
    const std::optional<Portrait::MediaID> media = attachment ? Portrait::media(attachment->uri) : std::nullopt;
    if (!media)
        co_return QImage();
    const NBCore::AccountSession& account = login.account;
    QByteArray body;
    // C++ allows no co_await inside a catch block, so the failure is kept and the second request
    // made after it.
    std::exception_ptr failure;
    try {
        NBCore::HTTPRequest request = mediaRequest(account, QStringLiteral("thumbnail"), *media,
                                                   {{QStringLiteral("width"), QStringLiteral("600")},
                                                    {QStringLiteral("height"), QStringLiteral("440")},
                                                    {QStringLiteral("method"), QStringLiteral("scale")}});
        body = co_await Dashboard::preview(std::move(request), byteLimit, transport);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a 404, a stated size of 200,000 bytes leads to the download, while 0 or 5,000,000 ends
    // without a picture.
    if (failure) {
        // Only a server without a thumbnail, for a file small enough to read whole.
        if (NBCore::APIError::httpStatus(failure) != 404 || file.size < 1 || file.size > byteLimit)
            co_return QImage();
        try {
            body = co_await Dashboard::preview(mediaRequest(account, QStringLiteral("download"), *media, {}), byteLimit,
                                               transport);
        } catch (const std::exception&) {
            co_return QImage();
        }
    }
    QueuedWork<QImage> decoding(decoders(), [body] { return decode(body); });
    QImage image = co_await std::move(decoding);
    co_return image;
}

// A 600 × 440 picture takes 8 + 600 × 440 × 4 = 1,056,008 bytes. A null image packs to a bare 0 ×
// 0 header, which unpack() refuses.
QByteArray pack(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qint32 size[2] = {pixels.width(), pixels.height()};
    QByteArray bytes(reinterpret_cast<const char*>(size), sizeof size);
    // 32-bit rows have no padding.
    bytes.append(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
    return bytes;
}

QImage unpack(const QByteArray& bytes)
{
    qint32 size[2] = {0, 0};
    if (bytes.size() < qsizetype(sizeof size))
        return {};
    std::memcpy(size, bytes.constData(), sizeof size);
    // The sides are bounded before they are multiplied, and the length must match exactly, so the
    // image below cannot read past the bytes.
    if (size[0] <= 0 || size[1] <= 0 || size[0] > longestSide || size[1] > longestSide ||
        bytes.size() != qsizetype(sizeof size) + qsizetype(size[0]) * size[1] * 4)
        return {};
    // The image reads the cached bytes in place and keeps them alive while it lives.
    auto* held = new QByteArray(bytes);
    // The held array shares its data with the cache entry, so the pixels outlast that entry's
    // removal. The cleanup function deletes it when the last image using the data goes.
    return QImage(reinterpret_cast<const uchar*>(held->constData()) + sizeof size, size[0], size[1], size[0] * 4,
                  QImage::Format_ARGB32_Premultiplied, [](void* data) { delete static_cast<QByteArray*>(data); }, held);
}

QString key(const QUuid& account, const WorkFile& file)
{
    // The UUID text is always 36 characters long, so no separator is needed.
    return account.toString(QUuid::WithoutBraces).toUpper() + file.id();
}

QSizeF displaySize(QSize pixels, bool mine)
{
    if (pixels.isEmpty())
        return {};
    const QSizeF bounds = mine ? QSizeF(88, 88) : QSizeF(300, 220);
    // The factor 1.0 stops enlargement. A 600 × 440 picture from another member is halved to 300 ×
    // 220; the user's own is shown about 88 × 64.5.
    const double scale = std::min({bounds.width() / pixels.width(), bounds.height() / pixels.height(), 1.0});
    return QSizeF(pixels.width() * scale, pixels.height() * scale);
}

} // namespace Nembra::ChatThumbnail
