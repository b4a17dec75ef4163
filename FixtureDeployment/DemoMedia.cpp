/*
 * Keeps a Matrix media repository in memory and answers its config, upload, download and thumbnail
 * requests. installMedia draws and encodes the seeded entries once, then registers handlers that
 * share one Repository through a shared_ptr, so it lives as long as the routes do. An upload adds
 * an entry and returns its mxc URI, whose server name and id are then looked up from the path of a
 * download or thumbnail request. Nothing is written to disk, so uploads end with the repository.
 */
#include "FixtureDeployment/DemoSeed.h"

#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/Pictures.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>

namespace NBFixture::DemoSeed {

namespace {

// Upload puts this name into the URI and the media routes compare the path with it, so both must
// keep using the same value; any other name gets a 404.
const QByteArray mediaServer = "nembra.local";

struct Media {
    QByteArray contentType;
    QByteArray bytes;
    // The thumbnail the server keeps for it, else one is scaled from an image on request.
    QByteArray thumbnail;
};

// The media repository: the chats' seeded pictures and files, and the uploads. Used from the server's threads.
struct Repository {
    // Guards both fields below. Handlers hold it for the lookup or insert only, not while scaling
    // a picture.
    std::mutex mutex;
    QHash<QByteArray, Media> media;
    // Raised before use, so the first id is "upload-1", and never lowered, so no upload replaces
    // another.
    int uploads = 0;
};

// A picture that cannot be saved, such as a null one, leaves the array empty, which the thumbnail
// route turns into a 404.
QByteArray encoded(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The seeded chart: four bars over an axis.
QImage chart()
{
    QImage chart(600, 440, QImage::Format_RGB32);
    chart.fill(QColor(0xF7F8FA));
    const QList<QPair<int, QColor>> bars{{220, QColor(0x3C8DDE)}, {310, QColor(0x1BA672)}, {160, QColor(0xE0833A)},
                                         {260, QColor(0x8E6BD8)}};
    // Bars stand on y = 400 and start 130 pixels apart, each 80 wide: the last covers x 460 to
    // 539, inside the axis drawn from 40 to 569.
    for (qsizetype i = 0; i < bars.size(); ++i)
        for (int y = 400 - bars[i].first; y < 400; ++y)
            for (int x = 70 + int(i) * 130; x < 150 + int(i) * 130; ++x)
                chart.setPixelColor(x, y, bars[i].second);
    for (int x = 40; x < 570; ++x)
        chart.setPixelColor(x, 400, QColor(0x8A8F98));
    return chart;
}

// The seeded photo: a soft gradient.
QImage photo()
{
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor::fromHsv((200 + x / 20) % 360, 120 + y / 8, 230 - y / 6));
    return photo;
}

Reply notFound()
{
    return Reply::json(404, R"({"errcode":"M_NOT_FOUND","error":"Not found"})");
}

// A thumbnail within the asked box: "crop" fills it, "scale" fits inside it; never larger than the image.
QByteArray thumbnailOf(const QByteArray& bytes, const QUrlQuery& query)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return {};
    const int width = query.queryItemValue(QStringLiteral("width")).toInt();
    const int height = query.queryItemValue(QStringLiteral("height")).toInt();
    // Scaling is skipped only when the box covers both sides. The 600x440 chart asked for at
    // 800x300 with "scale" becomes 409x300. A missing or unreadable size parses as 0 and gives the
    // whole picture.
    if (width <= 0 || height <= 0 || (width >= image.width() && height >= image.height()))
        return encoded(image);
    if (query.queryItemValue(QStringLiteral("method")) == u"crop") {
        // The picture first covers the box, then its middle is cut out: the 600x440 chart for
        // 96x96 becomes 130x96 and loses 17 pixels on each side.
        const QImage filled = image.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        return encoded(filled.copy((filled.width() - width) / 2, (filled.height() - height) / 2, width, height));
    }
    return encoded(image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

void installMedia(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn)
{
    const auto repository = std::make_shared<Repository>();
    // Drawn once for the stored picture and its thumbnail. 600x450 has the same 4:3 shape, so
    // scaled(), which ignores the aspect ratio by default, does not distort it.
    const QImage shot = photo();
    // The poster "demo-missing" is not kept: its message offers "查看原图".
    repository->media = {
        {"demo-chart", {"image/png", encoded(chart()), {}}},
        {"demo-photo", {"image/png", encoded(shot), encoded(shot.scaled(600, 450))}},
        {"demo-face", {"image/png", Pictures::png(QSize(96, 96), QColor(0xE0833A)), {}}},
        {"onboarding-plan", {"application/pdf", sampleDocument(onboardingPlan), {}}},
    };

    const auto config = [signIn](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        return Reply::json(200, compact({{"m.upload.size", double(uploadLimit)}}));
    };
    server.route("GET", "/_matrix/client/v1/media/config", config);
    server.route("GET", "/_matrix/media/v3/config", config);

    server.route("POST", "/_matrix/media/v3/upload", [signIn, repository](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        // A body of exactly uploadLimit bytes still passes.
        if (request.body.size() > uploadLimit)
            return Reply::json(413, R"({"errcode":"M_TOO_LARGE","error":"Upload exceeds the size limit"})");
        std::lock_guard lock(repository->mutex);
        const QByteArray id = "upload-" + QByteArray::number(++repository->uploads);
        repository->media.insert(id, {request.header("Content-Type").value_or("application/octet-stream"), request.body,
                                      {}});
        return Reply::json(200, compact({{"content_uri", QString::fromUtf8("mxc://" + mediaServer + '/' + id)}}));
    });

    // {prefix}/download/{server}/{id}[/{file name}] and {prefix}/thumbnail/{server}/{id}; the older routes
    // take no token, the authenticated ones require it.
    for (const auto& [prefix, authenticated] : {std::pair{QByteArray("/_matrix/client/v1/media/"), true},
                                                std::pair{QByteArray("/_matrix/media/v3/"), false}}) {
        // The handler runs after this loop has ended, so it captures copies of the prefix and the
        // flag.
        server.route("GET", prefix + '*', [signIn, repository, prefix, authenticated](const RecordedRequest& request) {
            if (authenticated && !authorised(request, *signIn))
                return unauthorised();
            const QList<QByteArray> path = request.path.mid(prefix.size()).split('/');
            const bool download = path.value(0) == "download" && (path.size() == 3 || path.size() == 4);
            const bool thumbnail = path.value(0) == "thumbnail" && path.size() == 3;
            // The size checks come first, so at(1) and at(2) are in range for every path that gets
            // past this line.
            if ((!download && !thumbnail) || path.at(1) != mediaServer)
                return notFound();
            // Copied out so that the lock is free before the slow scaling and a concurrent upload
            // cannot disturb the entry in use.
            Media media;
            {
                std::lock_guard lock(repository->mutex);
                const auto found = repository->media.constFind(path.at(2));
                if (found == repository->media.cend())
                    return notFound();
                media = *found;
            }
            if (download)
                return Reply::text(200, media.bytes, media.contentType);
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            // A kept thumbnail is sent whatever box was asked for. Bytes that QImage cannot decode
            // give an empty result, hence a 404.
            const QByteArray small = media.thumbnail.isEmpty() ? thumbnailOf(media.bytes, query) : media.thumbnail;
            return small.isEmpty() ? notFound() : Reply::text(200, small, "image/png");
        });
    }
}

} // namespace NBFixture::DemoSeed
