/*
 * Installs the routes of a demo file library, where listings come from fixed tables and downloads
 * from sampleFile(). What the user saves goes into one Uploads object that the handlers share
 * through a shared_ptr, and its mutex is held wherever they read or change it. A PUT adds a
 * personal file and a POST a team file. Later listings include these saved files, and downloads
 * look among them before falling back to sampleFile().
 */
#include "FixtureDeployment/DemoFiles.h"

#include "FixtureDeployment/DemoPreviews.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QDateTime>

#include <memory>
#include <mutex>

namespace NBFixture {

namespace {

// Stands in front of the names of the two copied files on the second page, in the same "UUID-name"
// form that the POST route gives to files in its copy folders.
const QString copyID = QStringLiteral("4b3e2c1a-9d8f-4e7a-b6c5-1f2e3d4c5b6a");

// One seeded row of a listing. Size and date are reported as written here, while a download's
// bytes come from sampleFile(), so changing a row does not change any content.
struct Entry {
    const char* path;
    int size;
    const char* date;
};

// The order matters: the table is cut in the middle, so with 15 rows the first page shows rows 0
// to 6 and the second rows 7 to 14. A new row can move the cut.
const Entry personalFiles[] = {
    {"报告/2024/年度总结.pdf", 482133, "2024-12-20T09:30:00Z"},
    {"报告/2024/q1-数据.csv", 18230, "2024-04-02T08:00:00Z"},
    {"报告/2024/q2-数据.csv", 19544, "2024-07-03T08:00:00Z"},
    {"报告/2023/年度总结.docx", 220431, "2023-12-28T10:00:00Z"},
    {"设计/首页.png", 1203344, "2024-11-11T14:20:00Z"},
    {"设计/图标.svg", 4211, "2024-11-10T11:00:00Z"},
    {"设计/草图/草图-1.png", 845002, "2024-10-01T16:45:00Z"},
    {"脚本/导出.py", 2210, "2024-09-09T09:09:00Z"},
    {"笔记.md", 3120, "2024-12-01T07:30:00Z"},
    {"设计/落地页.html", 1620, "2024-12-05T10:00:00Z"},
    {"数据/指标.json", 96, "2024-12-24T09:00:00Z"},
    {"数据/注册漏斗.xlsx", 5101, "2024-12-21T09:00:00Z"},
    {"演示/路线图.pptx", 37356, "2024-12-02T10:00:00Z"},
    {"file9.txt", 120, "2024-06-09T00:00:00Z"},
    {"file10.txt", 131, "2024-06-10T00:00:00Z"},
};

// Keys below a team's root; folders end in "/".
const Entry sharedFiles[] = {
    {"产品文档/", 0, ""},
    {"产品文档/需求说明.md", 9123, "2024-12-18T10:00:00Z"},
    {"产品文档/路线图.pptx", 2330144, "2024-12-02T10:00:00Z"},
    {"产品文档/原型/", 0, ""},
    {"产品文档/原型/引导页.png", 733120, "2024-12-19T15:00:00Z"},
    {"产品文档/.keep", 0, ""},
    {"数据/", 0, ""},
    {"数据/注册漏斗.xlsx", 88123, "2024-12-21T09:00:00Z"},
    {"数据/事件.jsonl", 512000, "2024-12-21T09:10:00Z"},
    {"团队约定.md", 2048, "2024-08-01T12:00:00Z"},
};

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Parses what follows the '?'. Without one, indexOf() gives -1 and the whole target is parsed
// instead, so a plain path becomes an item named after the path and the names asked for below are
// not found.
QUrlQuery queryOf(const RecordedRequest& request)
{
    return QUrlQuery(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
}

// A missing item and an empty one both give an empty string; a caller that must tell them apart
// uses hasQueryItem(), as the team route does for "key".
QString value(const QUrlQuery& query, const char* key)
{
    return query.queryItemValue(QString::fromUtf8(key), QUrl::FullyDecoded);
}

// `day` picks the outputs' date, the same in every run.
QJsonArray outputsOf(const QString& task, qsizetype day)
{
    // The remainder keeps the date a real one: day 0 gives 2024-12-20, day 8 gives 2024-12-28 and
    // day 9 starts again at 2024-12-20.
    const QString date = QStringLiteral("2024-12-2%1T10:00:00Z").arg(day % 9);
    QJsonArray files{
        QJsonObject{{"name", task + QStringLiteral("/交付说明.md")}, {"size", 4200}, {"updatedAt", date},
                    {"artifactId", task + QStringLiteral("-notes")}, {"version", "2"}},
        QJsonObject{{"name", task + QStringLiteral("/数据.csv")}, {"size", 51200}, {"updatedAt", date},
                    {"artifactId", task + QStringLiteral("-data")}},
        QJsonObject{{"name", task + QStringLiteral("/截图.png")}, {"size", 304100}, {"updatedAt", date}},
    };
    // Only tasks with "report" in their id get this entry, which is marked sensitive and has
    // neither a date nor the task's folder in its name.
    if (task.contains(u"report"))
        files.append(QJsonObject{{"name", QStringLiteral("credentials.env")}, {"size", 120}, {"sensitive", true}});
    return files;
}

// What the user saved while the demo runs, listed from then on: personal files by their path below
// "files/", team files by team and key. Used from the server's threads.
struct Uploads {
    struct File {
        QString path;
        QByteArray bytes;
        QString date;
    };
    // Guards both containers below. It must stay locked as long as a pointer from find() is in
    // use, because an append may move the list's elements.
    std::mutex mutex;
    QList<File> personal;
    QHash<QString, QList<File>> teams;

    // UTC in ISO form ends in "Z", so saved files carry dates of the same form as the tables.
    static QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }
    // Gives a pointer into `files`, or null when no file has the path.
    static const File* find(const QList<File>& files, const QString& path)
    {
        for (const File& file : files)
            if (file.path == path)
                return &file;
        return nullptr;
    }
};

} // namespace

void installDemoFiles(FixtureServer& server, const QByteArray& owner, const QHash<QString, QString>& teams,
                      const QList<QByteArray>& tasks)
{
    const QByteArray personal = "/api/v1/humans/" + owner + "/files";
    // Each handler that captures this pointer shares the ownership, so the saved files last as
    // long as a route still needs them, well after this function has returned.
    const auto uploads = std::make_shared<Uploads>();
    server.route("GET", personal, [uploads](const RecordedRequest& request) {
        // Two pages, to show that the listing follows the cursor.
        const bool second = value(queryOf(request), "cursor") == u"page-2";
        QJsonArray entries;
        const qsizetype half = std::size(personalFiles) / 2;
        // Rows 0 to half - 1 on the first page, the rest on the second. A cursor other than
        // "page-2" reads as the first page.
        for (qsizetype i = second ? half : 0; i < (second ? qsizetype(std::size(personalFiles)) : half); ++i) {
            const Entry& entry = personalFiles[i];
            entries.append(QJsonObject{{"path", QStringLiteral("files/") + QString::fromUtf8(entry.path)},
                                       {"size", entry.size}, {"updatedAt", entry.date}});
        }
        if (second) {
            entries.append(QJsonObject{{"path", QStringLiteral("files/任务文件/%1-发布说明.md").arg(copyID)},
                                       {"size", 3300}, {"updatedAt", "2024-12-22T08:00:00Z"}});
            entries.append(QJsonObject{{"path", QStringLiteral("files/聊天附件/%1-截图.png").arg(copyID)},
                                       {"size", 99000}, {"updatedAt", "2024-12-23T08:00:00Z"}});
            // Saved files are listed on the last page only, so the first page stays the same
            // whatever the user uploads, and only this branch needs the lock.
            std::lock_guard lock(uploads->mutex);
            for (const Uploads::File& file : std::as_const(uploads->personal))
                entries.append(QJsonObject{{"path", QStringLiteral("files/") + file.path}, {"size", file.bytes.size()},
                                           {"updatedAt", file.date}});
        }
        QJsonObject page{{"entries", entries}};
        // The missing "nextKey" on the second page is what ends the listing.
        if (!second)
            page.insert("nextKey", "page-2");
        return Reply::json(200, json(page));
    });
    server.route("GET", personal + "/*", [personal, uploads](const RecordedRequest& request) {
        // Drops the route's prefix and the slash after it. What remains is the listed path without
        // "files/", the form in which the PUT route stores it.
        const QString path = QString::fromUtf8(request.path.mid(personal.size() + 1));
        std::lock_guard lock(uploads->mutex);
        // Saved bytes come first, so a file saved under a seeded path is served with its new
        // content. Other paths get a sample and status 200, whether or not they are listed.
        if (const Uploads::File* file = Uploads::find(uploads->personal, path))
            return Reply::text(200, file->bytes, "application/octet-stream");
        const SampleFile sample = sampleFile(path);
        return Reply::text(200, sample.bytes, sample.contentType);
    });
    server.route("PUT", personal + "/*", [personal, uploads](const RecordedRequest& request) {
        const QString path = QString::fromUtf8(request.path.mid(personal.size() + 1));
        // One lock covers the check and the append; otherwise two simultaneous requests for the
        // same new file could both find the path free.
        std::lock_guard lock(uploads->mutex);
        // "If-None-Match: *" asks for a new file only.
        if (request.header("If-None-Match") == "*" && Uploads::find(uploads->personal, path))
            return Reply::json(412, R"({"error":"file exists"})");
        uploads->personal.append({path, request.body, Uploads::now()});
        return Reply::json(200, json({{"path", QStringLiteral("files/") + path}, {"size", request.body.size()}}));
    });

    for (qsizetype day = 0; day < tasks.size(); ++day) {
        const QByteArray task = tasks.at(day);
        // One route for each task, with `task` and `day` captured by value because both end with
        // the loop's pass. With a "name" in the query the route downloads that output, without one
        // it lists them.
        server.route("GET", "/api/v1/tasks/" + task + "/files", [task, day](const RecordedRequest& request) {
            if (const QString name = value(queryOf(request), "name"); !name.isEmpty()) {
                const SampleFile sample = sampleFile(name);
                return Reply::text(200, sample.bytes, sample.contentType);
            }
            const QString key = QString::fromUtf8(task);
            return Reply::json(200, json({{"taskId", key}, {"files", outputsOf(key, day)}}));
        });
    }

    server.route("GET", "/dashboard/api/nembra/collaboration-files/", [teams, uploads](const RecordedRequest& request) {
        const QUrlQuery query = queryOf(request);
        const QString team = value(query, "team");
        if (!teams.contains(team))
            return Reply::json(403, R"({"error":"forbidden"})");
        std::lock_guard lock(uploads->mutex);
        // operator[] adds an empty list for a team without uploads. The reference points into the
        // shared hash, so the lock has to last until the reply is built.
        const QList<Uploads::File>& saved = uploads->teams[team];
        if (query.hasQueryItem(QStringLiteral("key"))) {
            const QString key = value(query, "key");
            if (const Uploads::File* file = Uploads::find(saved, key))
                return Reply::text(200, file->bytes, "application/octet-stream");
            const SampleFile sample = sampleFile(key);
            return Reply::text(200, sample.bytes, sample.contentType);
        }
        const QString prefix = value(query, "prefix");
        QJsonArray objects;
        QSet<QString> listed;
        // Adds the entry of one key at the level of `prefix`. With an empty prefix, "产品文档/需求说明.md"
        // is cut after its first slash and gives the folder "产品文档/"; with the prefix "产品文档/" it
        // gives the file itself. The folder that is being listed is left out.
        const auto list = [&](const QString& key, qint64 size, const QString& date) {
            if (!key.startsWith(prefix) || key == prefix)
                return;
            const QString rest = key.mid(prefix.size());
            // Direct children only, as the dashboard lists one level at a time; a deeper file shows its folder.
            const qsizetype slash = rest.indexOf(u'/');
            const QString child = slash >= 0 ? prefix + rest.left(slash + 1) : key;
            // Several files below one folder lead to the same child, which must appear once.
            if (listed.contains(child))
                return;
            listed.insert(child);
            // A folder with a row of its own ends at its first slash, so child equals key and the
            // row's values are used. The other form is for a folder known only from a deeper key,
            // such as one that an upload created.
            objects.append(child == key ? QJsonObject{{"key", key}, {"isPrefix", key.endsWith(u'/')}, {"size", double(size)},
                                                      {"lastModified", date}}
                                        : QJsonObject{{"key", child}, {"isPrefix", true}, {"size", 0}, {"lastModified", ""}});
        };
        for (const Entry& entry : sharedFiles)
            list(QString::fromUtf8(entry.path), entry.size, QString::fromUtf8(entry.date));
        for (const Uploads::File& file : saved)
            list(file.path, file.bytes.size(), file.date);
        // The dashboard names a team's folder by the team's title.
        return Reply::json(200, json({{"root", QStringLiteral("teams/%1/shared/").arg(teams.value(team))}, {"objects", objects}}));
    });
    server.route("POST", "/dashboard/api/nembra/collaboration-files/", [teams, uploads](const RecordedRequest& request) {
        const QUrlQuery query = queryOf(request);
        const QString team = value(query, "team");
        if (!teams.contains(team))
            return Reply::json(403, R"({"error":"forbidden"})");
        const QString prefix = value(query, "prefix");
        // Only the first part of the form is stored; further parts are ignored.
        const QString name = request.parts.isEmpty() ? QString() : QString::fromUtf8(request.parts.first().filename);
        // Into its copy folders the dashboard stores a file under a UUID of its own.
        const bool renamed = prefix == u"聊天附件/" || prefix == u"任务文件/";
        const QString key = prefix + (renamed ? QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-' : QString()) + name;
        std::lock_guard lock(uploads->mutex);
        uploads->teams[team].append({key, request.parts.isEmpty() ? QByteArray() : request.parts.first().content, Uploads::now()});
        return Reply::json(200, json({{"key", key}}));
    });
}

} // namespace NBFixture
