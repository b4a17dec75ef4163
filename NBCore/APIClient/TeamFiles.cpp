/*
 * Lists, downloads and uploads team files through the dashboard, and saves copies to a person's
 * own workspace. Path parts are validated before each request, and listing and upload replies are
 * validated again before they become TeamFile values. Both save calls put the copy in a
 * SaveDirectory folder, but saveToPersonal chooses the stored name itself, while saveToTeam takes
 * it from the dashboard's reply.
 */
#include "NBCore/APIClient/APIClient.h"

#include "NBCore/APIClient/Multipart.h"
#include "NBCore/APIClient/TeamFile.h"
#include "NBCore/Team/Team.h"

#include <QUuid>

#include <algorithm>

namespace NBCore {

namespace {

const QStringList collaborationFiles{QStringLiteral("nembra"), QStringLiteral("collaboration-files")};

// The dashboard's reply to a folder listing.
struct Listing {
    struct Item {
        QString key;
        std::optional<qint64> size;
        bool isPrefix = false;

        static Item fromJSON(const JSONObject& object)
        {
            return Item{Decoding::required<QString>(object, u"key"), Decoding::optional<qint64>(object, u"size"),
                        Decoding::required<bool>(object, u"isPrefix")};
        }
    };

    QString root;
    QList<Item> objects;

    static Listing fromJSON(const JSONObject& object)
    {
        return Listing{Decoding::required<QString>(object, u"root"),
                       Decoding::required<QList<Item>>(object, u"objects")};
    }
};

// The entry an item names directly inside `folder`, or none for anything deeper, elsewhere, invalid,
// or a folder marker.
std::optional<QStringList> entryIn(const QStringList& folder, const Listing::Item& item)
{
    QStringList parts = item.key.split(QLatin1Char('/'));
    // A folder key such as "a/b/" splits into "a", "b" and an empty part; the empty part is
    // dropped so that the folder is measured like a file.
    if (item.isPrefix && parts.last().isEmpty())
        parts.removeLast();
    // Only empty marker files are hidden. A file with one of these names that has content, or
    // whose size is not given, still counts as an entry.
    if (!item.isPrefix && item.size == 0
        && (parts.last() == QLatin1String(".keep") || parts.last() == QLatin1String(".nembra-keep")))
        return std::nullopt;
    // For folder "a", the key "a/b" has two parts and is accepted, while "a/b/c" has three and is
    // not. The size test must come before std::equal, which would otherwise read past a shorter
    // key.
    if (parts.size() != folder.size() + 1 || !std::equal(folder.cbegin(), folder.cend(), parts.cbegin())
        || !TeamFile::valid(parts))
        return std::nullopt;
    return parts;
}

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QCoro::Task<QList<TeamFile>> APIClient::teamFiles(AccountSession account, Team team, QStringList folder)
{
    // An empty folder list is valid and gives an empty prefix, which asks for the team's root.
    if (!TeamFile::valid(folder) || !TeamFile::valid(team.name) || !TeamFile::valid(team.title()))
        throw APIError::invalidAddress();
    const QMap<QString, QString> query{{QStringLiteral("team"), team.name},
                                       {QStringLiteral("prefix"), folder.join(QLatin1Char('/'))}};
    const HTTPReply reply =
        co_await dashboardRequest(account, collaborationFiles, query, ReplyLimit::listing, std::nullopt);
    const Listing listing = Decoding::parse<Listing>(reply.body);
    // The root is copied into each entry and starts its id, so a reply for another root is refused
    // as a whole.
    if (listing.root != TeamFile::rootOf(team))
        throw APIError::invalidResponse();
    QList<TeamFile> entries;
    for (const Listing::Item& item : listing.objects) {
        // Items that entryIn rejects are left out without failing the listing; the others keep the
        // reply's order.
        if (std::optional<QStringList> components = entryIn(folder, item))
            entries.append(TeamFile{team.name, listing.root, std::move(*components), item.isPrefix, item.size});
    }
    co_return entries;
}

QCoro::Task<QByteArray> APIClient::teamData(AccountSession account, TeamFile file)
{
    // The list check accepts zero components, so emptiness is tested separately: neither a folder
    // nor the root has file content to fetch.
    if (file.directory || file.components.isEmpty() || !TeamFile::valid(file.components))
        throw APIError::invalidAddress();
    const QMap<QString, QString> query{{QStringLiteral("team"), file.team}, {QStringLiteral("key"), file.key()}};
    const HTTPReply reply =
        co_await dashboardRequest(account, collaborationFiles, query, ReplyLimit::fileInMemory, std::nullopt);
    co_return reply.body;
}

QCoro::Task<WorkspaceFile> APIClient::saveToPersonal(AccountSession account, QString human, SaveDirectory directory,
                                                     QString name, QByteArray data, QString mime)
{
    if (!TeamFile::valid(human) || !TeamFile::valid(name))
        throw APIError::invalidAddress();
    // A fresh prefix for every save, so that two copies of one name never collide.
    const qint64 size = data.size();
    WorkspaceFile file(uuidText() + QLatin1Char('-') + name,
                       WorkspaceFile::PersonalSource{human, {rawValue(directory)}}, size);
    // data is moved away here, which is why its size was read earlier. The file object supplies
    // the upload path, so what the caller gets back names the place that was written to.
    co_await bytes(account, file.path(), QMap<QString, QString>(), false, std::move(data), std::move(mime), true);
    co_return file;
}

QCoro::Task<TeamFile> APIClient::saveToTeam(AccountSession account, Team team, QString human,
                                            SaveDirectory directory, QString name, QByteArray data, QString mime)
{
    // Membership is tested before anything else, so a person outside the team gets the 403 even
    // when the name is invalid too.
    if (!team.includes(human))
        throw APIError::http(403, QStringLiteral("没有此团队的写入权限"));
    // The name goes into a quoted header parameter and the type into a header line.
    if (!TeamFile::valid(team.name) || !TeamFile::valid(team.title()) || !TeamFile::valid(name)
        || name.contains(QLatin1Char('"')) || mime.contains(QLatin1Char('\r')) || mime.contains(QLatin1Char('\n')))
        throw APIError::invalidAddress();
    const QByteArray boundary = uuidText().toLatin1();
    const qint64 size = data.size();
    const QMap<QString, QString> query{{QStringLiteral("team"), team.name},
                                       {QStringLiteral("prefix"), rawValue(directory) + QLatin1Char('/')}};
    // The body and the content type must carry the same boundary, or the receiver cannot split the
    // parts.
    const HTTPReply reply = co_await dashboardRequest(account, collaborationFiles, query, ReplyLimit::small,
                                                      multipartFile(boundary, name, mime, data),
                                                      QStringLiteral("multipart/form-data; boundary=") + boundary);
    const JSONObject object = Decoding::parse<JSONObject>(reply.body);
    // Each value in the reply must be text, including those not used below; a single number or
    // null fails the upload call.
    for (const auto& [key, value] : object) {
        if (!value.isString())
            throw DecodeError(QStringLiteral("%1：应为文本，实为%2").arg(key, Decoding::kindName(value)));
    }
    // A missing key becomes an empty string, which splits into one part and so fails the two-part
    // check.
    const QStringList parts = object.string(u"key").value_or(QString()).split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.first() != rawValue(directory) || !TeamFile::valid(parts))
        throw APIError::invalidResponse();
    // The components come from the reply's key, so a name changed by the dashboard is the one
    // reported; the size is that of the data sent.
    co_return TeamFile{team.name, TeamFile::rootOf(team), parts, false, size};
}

} // namespace NBCore
