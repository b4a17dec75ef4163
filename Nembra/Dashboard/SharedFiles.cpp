/*
 * Lists one folder of a team's shared files through the dashboard. `folder` checks the names,
 * sends the request and hands the reply to folderRows, which turns it into WorkFile rows. A
 * listing with an unexpected root is refused as a whole, while single rows that do not fit are
 * left out.
 */
#include "Nembra/Dashboard/Dashboard.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/JSONDisplay.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"

namespace Nembra::Dashboard {

namespace {

bool keepFile(QStringView name)
{
    return name == u".keep" || name == u".nembra-keep";
}

// An empty prefix, or a safe relative folder path ending in "/".
bool safePrefix(const QString& prefix)
{
    // The final "/" is cut off first, since safePath splits at each "/" and would otherwise get an
    // empty last piece to judge.
    return prefix.isEmpty() || (prefix.endsWith(u'/') && WorkFile::safePath(QStringView(prefix).chopped(1)));
}

} // namespace

qint64 byteCount(const NBCore::JSONObject& row)
{
    const NBCore::JSONValue* size = row.find(u"size");
    return size ? JSONDisplay::bytes(*size) : 0;
}

QStringList sharedFiles()
{
    return {QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("nembra"),
            QStringLiteral("collaboration-files"), QString()};
}

QList<WorkFile> folderRows(QByteArrayView body, const QString& team, const QString& prefix, const QString& title)
{
    // The reply's root is compared with the title, while the query and the rows carry `team`.
    const QString shown = title.isEmpty() ? team : title;
    const NBCore::JSONObject listing = NBCore::Decoding::parse<NBCore::JSONObject>(body);
    const NBCore::JSONValue* objects = listing.find(u"objects");
    if (FeedContent::text(listing, u"root") != QStringLiteral("teams/") + shown + QStringLiteral("/shared/")
        || !objects || !objects->isArray())
        throw NBCore::APIError::invalidResponse();
    QList<WorkFile> rows;
    for (const NBCore::JSONValue& element : *objects->arrayPtr()) {
        const NBCore::JSONObject* row = element.objectPtr();
        if (!row)
            continue;
        const QString key = FeedContent::text(*row, u"key");
        const bool folder = row->isTrue(u"isPrefix");
        const qint64 size = byteCount(*row);
        // A row must lie under the prefix, and its `isPrefix` flag must agree with a trailing "/"
        // in the key.
        if (!key.startsWith(prefix) || key.endsWith(u'/') != folder)
            continue;
        // With the prefix "a/", the key "a/b/" leaves "b". "a/b/c.txt" leaves "b/c.txt", which
        // safeComponent refuses, so deeper files do not appear.
        QStringView rest = QStringView(key).mid(prefix.size());
        if (folder)
            rest.chop(1);
        // A placeholder name is hidden only at size 0; one with content is listed.
        if (!WorkFile::safeComponent(rest) || (size == 0 && keepFile(rest)))
            continue;
        rows.append(WorkFile{.source = WorkFile::Team{team}, .path = key, .size = size,
                             .date = FeedContent::text(*row, u"lastModified"), .directory = folder});
    }
    return rows;
}

QCoro::Task<QList<WorkFile>> folder(LoginSession login, QString team, QString prefix, QString title,
                                    std::shared_ptr<NBCore::Cancellation> cancellation)
{
    if (!WorkFile::safeComponent(team) || !WorkFile::safeComponent(title.isEmpty() ? team : title)
        || !safePrefix(prefix))
        throw NBCore::APIError::invalidResponse();
    const QMap<QString, QString> query{{QStringLiteral("team"), team}, {QStringLiteral("prefix"), prefix}};
    const QByteArray url = login.account.controller().urlText(sharedFiles(), query);
    // The token goes along only when no cookie is held, the same choice teamRequest makes for
    // reading.
    const std::optional<QString> token = login.cookie ? std::nullopt : std::optional(login.account.accessToken());
    const NBCore::HTTPReply reply = co_await fetch(url, token, login.cookie, "GET", std::nullopt, "application/json",
                                                   nullptr, nullptr, std::nullopt, NBCore::ReplyLimit::listing,
                                                   std::move(cancellation));
    co_return folderRows(reply.body, team, prefix, title);
}

} // namespace Nembra::Dashboard
