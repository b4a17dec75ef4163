/*
 * Finds and decodes the picture for one avatar key. Portrait::load goes through the sources in
 * order (dashboard upload, Matrix media, stock preset) and hands the bytes it gets to `decoded`,
 * which runs Portrait::thumbnail on the global thread pool. thumbnail checks byte size and format,
 * then returns either an animation with the end time of each frame or a single still. A source
 * that fails or does not decode counts as absent and the load moves on; a cancellation is checked
 * for between the steps.
 */
#include "Nembra/Dashboard/Portrait.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Dashboard/AnimationTiming.h"
#include "Nembra/Dashboard/GIFFrames.h"
#include "Nembra/Dashboard/RoomPortraitEvents.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace Nembra {

namespace {

// Bounds both what thumbnail accepts and the whole-media download in matrixPicture.
constexpr qsizetype byteLimit = 4 * 1024 * 1024;
constexpr int longestSide = 96;
constexpr int frameLimit = 120;
// Limit on width times height times frame count; a larger animation is shown as its first frame.
constexpr qint64 pixelBudget = 16'000'000;
// QImageReader's own limit on one decoded bitmap, in MiB: a small file may declare a huge one, and
// Qt's PNG and GIF readers decode at full size before scaling.
constexpr int allocationLimit = 64;

QSize scaled(QSize size)
{
    // Integer scaling can bring the short side of a long strip down to 0, which expandedTo lifts
    // to 1: 960x4 becomes 96x0 and then 96x1.
    return size.scaled(QSize(longestSide, longestSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The size of a face's frame for a picture of that size.
QSize faceSize(QSize source)
{
    // A picture within 96 pixels on both sides keeps its size, so small ones are not enlarged;
    // 192x48 becomes 96x24.
    return source.width() > longestSide || source.height() > longestSide ? scaled(source) : source;
}

bool acceptedFormat(const QByteArray& format)
{
    // No SVG: its reader follows references to local files.
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "gif", "webp", "bmp", "tiff", "tif"};
    return formats.contains(format.toLower());
}

// Has to run before read(), since the reader applies these settings while decoding. An unknown
// size sets no scaling, and `frame` then shrinks the decoded picture instead.
void prepare(QImageReader& reader, QSize source)
{
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimit);
    if (source.isValid() && faceSize(source) != source)
        reader.setScaledSize(faceSize(source));
}

QImage frame(QImageReader& reader)
{
    prepare(reader, reader.size());
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // A reader that ignored the scaled size, or whose transform turned the frame, still gives 96 px.
    if (image.width() > longestSide || image.height() > longestSide)
        image = image.scaled(scaled(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The same pixel format that gifFrames gives, so both ways of decoding hand over alike frames.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Decoding runs beside the main thread.
QCoro::Task<std::optional<PortraitImage>> decoded(QByteArray bytes)
{
    // QPromise can only be moved, so the worker's lambda holds it through a shared pointer.
    // `bytes` is captured by value, which keeps the view passed to thumbnail valid for the whole
    // decoding.
    auto promise = std::make_shared<QPromise<std::optional<PortraitImage>>>();
    QFuture<std::optional<PortraitImage>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes] {
        promise->addResult(Portrait::thumbnail(bytes));
        promise->finish();
    });
    std::optional<PortraitImage> image = co_await future;
    co_return image;
}

// A GET of a small reply that the cancellation aborts.
QCoro::Task<NBCore::HTTPReply> get(QByteArray url, std::optional<QString> token, std::shared_ptr<NBCore::Cancellation> cancellation)
{
    return Dashboard::fetch(std::move(url), std::move(token), std::nullopt, "GET", std::nullopt, "application/json", nullptr,
                            nullptr, std::nullopt, NBCore::ReplyLimit::small, std::move(cancellation));
}

QCoro::Task<std::optional<PortraitImage>> fetched(QByteArray url, std::optional<QString> token,
                                                  std::shared_ptr<NBCore::Cancellation> cancellation)
{
    QByteArray body;
    try {
        const NBCore::HTTPReply reply = co_await get(url, token, std::move(cancellation));
        body = reply.body;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    std::optional<PortraitImage> image = co_await decoded(body);
    co_return image;
}

// `account` is a reference, so the caller has to keep it alive until the task ends; load does so
// by holding `login` in its own coroutine frame. A failed request or an unparsable reply gives no
// URI.
QCoro::Task<std::optional<QString>> profilePicture(const NBCore::AccountSession& account,
                                                   std::shared_ptr<NBCore::Cancellation> cancellation)
{
    try {
        const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                               QStringLiteral("profile"), account.userID(), QStringLiteral("avatar_url")};
        const NBCore::HTTPReply reply = co_await get(account.matrix().urlText(path), account.accessToken(), std::move(cancellation));
        co_return NBCore::Decoding::parse<NBCore::JSONObject>(reply.body).string(u"avatar_url");
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The homeserver's 96-pixel crop, or the whole media (capped) when it has no thumbnail.
QCoro::Task<std::optional<PortraitImage>> matrixPicture(Portrait::MediaID media, NBCore::AccountSession account,
                                                        std::shared_ptr<NBCore::Cancellation> cancellation)
{
    const QStringList base{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v1"),
                           QStringLiteral("media")};
    const QByteArray thumbnail =
        account.matrix().urlText(base + QStringList{QStringLiteral("thumbnail"), media.server, media.id},
                                 {{QStringLiteral("width"), QStringLiteral("96")},
                                  {QStringLiteral("height"), QStringLiteral("96")},
                                  {QStringLiteral("method"), QStringLiteral("crop")}});
    // The failure is stored and looked at after the handler, because C++ forbids co_await inside a
    // catch block and the fallback download needs one.
    std::exception_ptr failure;
    QByteArray body;
    try {
        // Passes a copy of `cancellation`, since the fallback below may still need it.
        const NBCore::HTTPReply reply = co_await get(thumbnail, account.accessToken(), cancellation);
        body = reply.body;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a 404 leads on to the full download; another failure, such as a 500, ends here without
    // a picture.
    if (failure && NBCore::APIError::httpStatus(failure) != 404)
        co_return std::nullopt;
    if (failure) {
        try {
            NBCore::HTTPRequest request;
            request.url = account.matrix().urlText(base + QStringList{QStringLiteral("download"), media.server, media.id});
            request.headers.append({"Authorization", "Bearer " + account.accessToken().toUtf8()});
            request.noStore = true;
            request.cancellation = std::move(cancellation);
            body = co_await Dashboard::preview(std::move(request), byteLimit);
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    std::optional<PortraitImage> image = co_await decoded(body);
    co_return image;
}

} // namespace

QString localpart(const QString& user)
{
    // In "@anna:host" the colon is at 5, so mid(1, 4) gives "anna". Without a colon the length -1
    // takes everything after the first character.
    const qsizetype colon = user.indexOf(u':');
    return user.mid(1, colon < 0 ? -1 : colon - 1);
}

QString Portrait::preset() const
{
    if (kind == u"agent" && name == u"default")
        return QStringLiteral("nembra");
    // 32-bit FNV-1a over whole code points, with unsigned arithmetic that wraps. The name "a"
    // hashes to 0xE40C292C: an agent gets remainder 12 by 16 and so animal-13, a person remainder
    // 4 by 6 and so open-peeps-5. A change here would give existing names other pictures.
    quint32 hash = 2166136261u;
    for (const char32_t scalar : name.toUcs4())
        hash = (hash ^ quint32(scalar)) * 16777619u;
    if (kind == u"agent")
        return QStringLiteral("animal-%1").arg(hash % 16 + 1);
    return QStringLiteral("open-peeps-%1").arg(hash % 6 + 1);
}

std::optional<Portrait::MediaID> Portrait::media(const std::optional<QString>& uri)
{
    static const QString scheme = QStringLiteral("mxc://");
    if (!uri || !uri->startsWith(scheme))
        return std::nullopt;
    const QStringList parts = uri->mid(scheme.size()).split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        // The character sets further down allow dots, so "." and ".." have to be refused here; as
        // URL segments they would step out of the media path.
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    // Checked by hand rather than by pattern: every shown attachment and picture passes here.
    const auto only = [](const QString& part, QLatin1StringView punctuation) {
        return std::all_of(part.cbegin(), part.cend(), [&](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                   (c.unicode() < 0x80 && punctuation.contains(c));
        });
    };
    // A server name may carry a port or a bracketed IPv6 address, hence ":" and "[]"; neither part
    // may hold "%", "?" or "#".
    if (!only(parts.at(0), QLatin1StringView(".-:[]")) || !only(parts.at(1), QLatin1StringView("._~-")))
        return std::nullopt;
    return MediaID{parts.at(0), parts.at(1)};
}

// An agent name settles the kind at once. Otherwise a user counts as human only when their server
// equals that of the signed-in user; for the rest the kind stays empty, and load then ends without
// trying a stock picture.
Portrait Portrait::member(const QString& id, const RoomPortraitEvents& room, const std::optional<QString>& agentName,
                          const QString& user, const QString& account)
{
    const std::optional<QString> uri = room.memberPicture(id);
    if (agentName)
        return Portrait{QStringLiteral("agent"), *agentName, uri, false};
    // Cuts at the first colon, so a port stays with the server: "@a:host:8448" gives "host:8448".
    // An empty side gives no server, and two missing servers do not count as equal below.
    const auto server = [](const QString& text) {
        const qsizetype colon = text.indexOf(u':');
        const QString first = colon < 0 ? text : text.left(colon);
        const QString rest = colon < 0 ? QString() : text.mid(colon + 1);
        return first.isEmpty() || rest.isEmpty() ? std::nullopt : std::optional(rest);
    };
    const std::optional<QString> home = server(user);
    const std::optional<QString> theirs = server(id);
    const QString kind = theirs && home && *theirs == *home ? QStringLiteral("human") : QString();
    const QString name = id == user && !account.isEmpty() ? account : localpart(id);
    return Portrait{kind, name, uri, false};
}

std::optional<PortraitImage> Portrait::thumbnail(QByteArrayView bytes)
{
    if (bytes.size() > byteLimit)
        return std::nullopt;
    QByteArray data = bytes.toByteArray();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Bytes that no reader recognises have an empty format, which is not in the list either.
    if (!acceptedFormat(reader.format()))
        return std::nullopt;
    const QSize source = reader.size();
    const int count = reader.imageCount();
    const QByteArray format = reader.format().toLower();
    // Timing is read only for an animation within the limits. The budget is divided rather than
    // multiplied up, so large declared sizes cannot overflow: 120 frames of 300x400 give
    // 16,000,000 / 120 = 133,333, then / 400 = 333, and 333 >= 300 passes. The tests before it
    // keep both divisors above 0.
    std::optional<AnimationTiming> timing;
    if ((format == "gif" || format == "webp") && count >= 2 && count <= frameLimit && source.isValid() &&
        source.width() > 0 && source.height() > 0 && pixelBudget / count / source.height() >= source.width())
        timing = AnimationTiming::read(bytes);
    // Frames and end times are paired by position, so a differing count makes the timing unusable.
    if (timing && timing->delays.size() != count)
        timing.reset();
    QList<double> ends;
    if (timing) {
        double end = 0;
        // A missing delay counts as 0.1 s and a short one is raised to 0.02 s: delays of none, 0
        // and 0.5 give the ends 0.1, 0.12 and 0.62. The ends therefore rise, and
        // PortraitImage::index divides by a total above 0.
        for (const std::optional<double>& delay : std::as_const(timing->delays)) {
            end += std::max(0.02, delay.value_or(0.1));
            ends.append(end);
        }
    }
    if (timing && format == "gif") {
        // gifFrames works from `bytes` and not from `reader`, so when it fails the reader can
        // still supply the first frame below.
        if (std::optional<QList<QImage>> frames = gifFrames(bytes, faceSize(source)); frames && frames->size() == count)
            return PortraitImage{std::move(*frames), ends, timing->loops, {}};
    }

    QImage first = frame(reader);
    if (first.isNull())
        return std::nullopt;
    PortraitImage still{{first}, {}, 0, {}};
    if (!timing || format != "webp")
        return still;
    PortraitImage animation{{first}, ends, timing->loops, {}};
    while (animation.frames.size() < count) {
        // Qt's WebP reader moves on by itself after each read.
        QImage next = frame(reader);
        // `ends` has an entry for each of the `count` frames, so one unreadable frame gives up the
        // animation for the still.
        if (next.isNull())
            return still;
        animation.frames.append(std::move(next));
    }
    return animation;
}

QCoro::Task<std::optional<PortraitImage>> Portrait::load(LoginSession login, std::shared_ptr<NBCore::Cancellation> cancellation) const
{
    // Copied because the coroutine may still be suspended when the object it was called on is
    // gone.
    const Portrait key = *this;
    const NBCore::AccountSession& account = login.account;
    QByteArray upload;
    try {
        upload = co_await Dashboard::avatar(key, account, login.cookie, cancellation);
    } catch (const std::exception&) {
    }
    // An aborted request ends in the empty handler above like any other failure, so the
    // cancellation has to be asked for separately.
    if (cancellation && cancellation->cancelled())
        co_return std::nullopt;
    if (!upload.isEmpty()) {
        std::optional<PortraitImage> picture = co_await decoded(upload);
        if (picture)
            co_return picture;
    }
    // Not a conditional expression around co_await: GCC 12 destroys its temporary twice.
    std::optional<QString> uri = key.uri;
    if (key.own)
        uri = co_await profilePicture(account, cancellation);
    const std::optional<MediaID> media = Portrait::media(uri);
    if (media) {
        std::optional<PortraitImage> picture = co_await matrixPicture(*media, account, cancellation);
        if (picture)
            co_return picture;
    }
    // An empty kind or name has no stock picture. A cancellation during the Matrix request shows
    // only as an absent picture, hence the second check.
    if (key.kind.isEmpty() || key.name.isEmpty() || (cancellation && cancellation->cancelled()))
        co_return std::nullopt;
    const QStringList path{QStringLiteral("dashboard"), QStringLiteral("avatars"), key.preset() + QStringLiteral(".png")};
    // The stock picture is requested without the account's token.
    std::optional<PortraitImage> preset = co_await fetched(account.controller().urlText(path), std::nullopt, cancellation);
    co_return preset;
}

size_t qHash(const Portrait& key, size_t seed) noexcept
{
    // Covers the fields that operator== compares, as equal keys must hash alike. has_value goes in
    // separately because an absent URI and an empty one are unequal keys.
    return qHashMulti(seed, key.kind, key.name, key.uri.has_value(), key.uri.value_or(QString()), key.own);
}

QVariantList portraitValues(const QList<Portrait>& pictures)
{
    QVariantList values;
    values.reserve(pictures.size());
    for (const Portrait& picture : pictures)
        values.append(QVariant::fromValue(picture));
    return values;
}

} // namespace Nembra
