/*
 * Describes a file or folder from one of four sources (task output, personal store, team store,
 * chat media) and moves its bytes to and from the server. The kind held in `source` decides its
 * id, its origin and the request that fetches it. Reading goes from `request` through
 * Dashboard::preview or Dashboard::download. Saving a copy starts with copyTarget on the original;
 * uploadCopy is then called on the target it returns, and confirmCopy checks the server's answer
 * against that target.
 */
#include "Nembra/Dashboard/WorkFile.h"

#include "NBCore/Text/DisplayFormat.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/Graphemes.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/Multipart.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/JSON/Decoding.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

namespace Nembra {

namespace {

// Joins several lambdas into one callable for std::visit, so a kind of source that no lambda takes
// fails to compile.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Spelled out for clang 14, which has no deduction from aggregate initialisation.
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// copyDirectory places copies in these two folders and displayName recognises copies by them. With
// other values, copies already stored would show their UUID prefix.
const QString chatFolder = QStringLiteral("聊天附件/");
const QString taskFolder = QStringLiteral("任务文件/");

bool copyFolder(const QString& folder)
{
    return folder == chatFolder || folder == taskFolder;
}

const QHash<QString, QString>& categories()
{
    // Built on first use and only read afterwards. The keys are lower case because `type` returns
    // lower case; a type not listed gets the fallback in `category`.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        const std::pair<const char*, QStringList> groups[] = {
            {"图片", {"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "svg", "bmp"}},
            {"文档", {"md", "markdown", "txt", "doc", "docx", "pdf", "html", "htm", "ppt", "pptx", "rtf"}},
            {"数据", {"csv", "tsv", "json", "jsonl", "xlsx", "xls", "xml", "yaml", "yml", "parquet"}},
            {"代码", {"js", "ts", "tsx", "jsx", "go", "py", "rs", "swift", "kt", "kts", "java", "sh", "c", "h", "cpp",
                      "css", "sql", "rb"}},
        };
        for (const auto& [category, types] : groups) {
            for (const QString& type : types)
                result.insert(type, QString::fromUtf8(category));
        }
        return result;
    }();
    return table;
}

// A saved copy's name: a UUID, "-" and at least one more character.
bool copyName(QStringView name)
{
    static const QRegularExpression uuid(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The head has to be exactly 37 UTF-16 units long, 36 for the UUID and one for the "-",
    // because displayName cuts off that same number of units.
    const QStringView head = Graphemes::prefix(name, 37);
    return head.size() == 37 && head.at(36) == u'-' && uuid.match(head.left(36)).hasMatch()
        && Graphemes::prefix(name, 38).size() > 37;
}

// The dashboard's cookie when one is held, else the bearer token.
NBCore::HTTPRequest teamRequest(QByteArray url, const LoginSession& login)
{
    NBCore::HTTPRequest request;
    request.url = std::move(url);
    if (login.cookie)
        request.headers.append({"Cookie", login.cookie->toUtf8()});
    else
        request.headers.append({"Authorization", "Bearer " + login.account.accessToken().toUtf8()});
    return request;
}

} // namespace

QString fileSize(qint64 bytes)
{
    return NBCore::DisplayFormat::dataSize(bytes);
}

std::optional<WorkItemRecord> WorkFile::task() const
{
    if (const Task* output = std::get_if<Task>(&source))
        return output->record;
    return std::nullopt;
}

QString WorkFile::name() const
{
    // Sorting and drawing ask for it per file: found from the end without splitting the path.
    QStringView rest = path;
    while (rest.endsWith(u'/'))
        rest.chop(1);
    // For "a/b/" the loop leaves "a/b", the last "/" is at 1, and mid(2) gives "b". Without a "/"
    // the index is -1 and mid(0) keeps the whole text.
    return rest.mid(rest.lastIndexOf(u'/') + 1).toString();
}

QString WorkFile::parentDirectory() const
{
    // A folder's path may end in "/": its parent is still the folder above it.
    QStringView trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // The result keeps its final "/", so a name can be appended directly and it compares with the
    // copy folders: "a/b/c.txt" gives "a/b/", a top-level file an empty string.
    return trimmed.left(trimmed.lastIndexOf(u'/') + 1).toString();
}

QString WorkFile::type() const
{
    const QString file = name();
    // Only the last dot counts: "a.tar.GZ" gives "gz", and "a." gives an empty type.
    const qsizetype dot = file.lastIndexOf(u'.');
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0)
        return QString();
    return file.mid(dot + 1).toLower();
}

QString WorkFile::category() const
{
    return categories().value(type(), QStringLiteral("其他"));
}

QString WorkFile::icon() const
{
    if (directory)
        return QStringLiteral("folder");
    const QString group = category();
    if (group == u"图片")
        return QStringLiteral("photo");
    if (group == u"数据")
        return QStringLiteral("tablecells");
    if (group == u"代码")
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    // PDF shares its category with the other documents, so it is told apart by type.
    if (type() == u"pdf")
        return QStringLiteral("doc.richtext");
    return QStringLiteral("doc.text");
}

QString WorkFile::displayName() const
{
    const QString file = name();
    // Both conditions are needed: a file elsewhere whose own name begins with a UUID is shown in
    // full.
    if (copyFolder(parentDirectory()) && copyName(file))
        return file.mid(37);
    return file;
}

QString WorkFile::detail() const
{
    const QString kind = type();
    const QString label = kind.isEmpty() ? QStringLiteral("文件") : kind.toUpper();
    if (size < 1)
        return label;
    return label + QStringLiteral(" · ") + fileSize(size);
}

QString WorkFile::origin() const
{
    return std::visit(Overloaded{
                          [&](const Task& output) {
                              QStringList parts{output.record.team(), output.record.title(), path};
                              // Without this, an empty team or title would leave a stray separator
                              // in the text.
                              parts.removeAll(QString());
                              return parts.join(QStringLiteral(" / "));
                          },
                          [&](const Personal&) { return QStringLiteral("个人文件 / ") + path; },
                          [&](const Team& team) { return team.team + QStringLiteral(" / ") + path; },
                          [](const Media&) { return QStringLiteral("会话附件"); },
                      },
                      source);
}

// Task outputs and chat media each have a folder of their own. A personal or team file keeps its
// folder only when that is already a copy folder, so a copy of a copy stays in its group; other
// files go to the top level.
QString WorkFile::copyDirectory() const
{
    if (std::holds_alternative<Task>(source))
        return taskFolder;
    if (std::holds_alternative<Media>(source))
        return chatFolder;
    const QString parent = parentDirectory();
    return copyFolder(parent) ? parent : QString();
}

QString WorkFile::id() const
{
    return std::visit(Overloaded{
                          [&](const Task& output) -> QString {
                              // Artifact id and version are part of the id, so two versions of one
                              // output with the same path stay distinct.
                              return output.record.id() + u'/' + FeedContent::text(output.artifact, u"artifactId")
                                  + u'/' + FeedContent::text(output.artifact, u"version") + u'/' + path;
                          },
                          [&](const Personal& personal) { return QStringLiteral("personal/") + personal.owner + u'/' + path; },
                          [&](const Team& team) { return QStringLiteral("team/") + team.team + u'/' + path; },
                          [](const Media& media) -> QString { return media.uri; },
                      },
                      source);
}

bool WorkFile::sensitive() const
{
    const Task* output = std::get_if<Task>(&source);
    return output && output->artifact.isTrue(u"sensitive");
}

// Gives the pieces between the "/", or nothing as soon as one fails safeName. split keeps empty
// pieces, so a leading, doubled or trailing "/" is put to that test as well.
std::optional<QStringList> WorkFile::safePath(QStringView path)
{
    QStringList pieces;
    for (QStringView piece : path.split(u'/')) {
        if (!NBCore::WorkspaceFile::safeName(piece))
            return std::nullopt;
        pieces.append(piece.toString());
    }
    return pieces;
}

bool WorkFile::safeComponent(QStringView text)
{
    // More than one piece means that the text held a "/".
    const std::optional<QStringList> pieces = safePath(text);
    return pieces && pieces->size() == 1;
}

// Only builds the request and sends nothing. It throws invalidResponse for a folder and for names
// or ids that fail the checks of their source, so a bad value is refused before credentials leave.
NBCore::HTTPRequest WorkFile::request(const LoginSession& login) const
{
    if (directory)
        throw NBCore::APIError::invalidResponse();
    const NBCore::AccountSession& account = login.account;
    return std::visit(
        Overloaded{
            [&](const Task& output) {
                const WorkItemRecord& record = output.record;
                QMap<QString, QString> query = record.query();
                QStringList segments = record.path();
                // A workflow node's file is asked for by its path. Other task files are identified
                // by the artifact's name, id and version, and those that are empty stay out of the
                // query.
                if (record.workflowNode()) {
                    query.insert(QStringLiteral("path"), path);
                    segments.append(QStringLiteral("artifact"));
                } else {
                    for (const QString& key : {QStringLiteral("name"), QStringLiteral("artifactId"), QStringLiteral("version")}) {
                        const QString value = FeedContent::text(output.artifact, key);
                        if (!value.isEmpty())
                            query.insert(key, value);
                    }
                    segments.append(QStringLiteral("files"));
                }
                // The project and task ids come from the server: a dot or empty segment is a reply we
                // cannot use, refused before the token goes out.
                for (const QString& segment : segments)
                    if (segment.isEmpty() || segment == u"." || segment == u"..")
                        throw NBCore::APIError::invalidResponse();
                return NBCore::APIClient::fileRequest(account, segments, query, false);
            },
            [&](const Personal& personal) {
                const std::optional<QStringList> pieces = safePath(path);
                // The owner is a profile name, not a path: "." or ".." would climb out of the store.
                if (!pieces || !safeComponent(personal.owner))
                    throw NBCore::APIError::invalidResponse();
                const QStringList segments =
                    QStringList{QStringLiteral("humans"), personal.owner, QStringLiteral("files")} + *pieces;
                return NBCore::APIClient::fileRequest(account, segments, {}, false);
            },
            [&](const Team& team) {
                // The path travels in the query as `key` and not as URL segments, yet it has to
                // pass the same check as a personal path.
                if (!safePath(path) || !safeComponent(team.team))
                    throw NBCore::APIError::invalidResponse();
                const QMap<QString, QString> query{{QStringLiteral("team"), team.team}, {QStringLiteral("key"), path}};
                return teamRequest(account.controller().urlText(Dashboard::sharedFiles(), query), login);
            },
            [&](const Media& media) {
                // The URI is split and checked here, just before its parts become URL segments.
                const std::optional<Portrait::MediaID> parts = Portrait::media(media.uri);
                if (!parts)
                    throw NBCore::APIError::invalidResponse();
                const QStringList segments{QStringLiteral("client"),   QStringLiteral("v1"), QStringLiteral("media"),
                                           QStringLiteral("download"), parts->server,        parts->id};
                return NBCore::APIClient::fileRequest(account, segments, {}, true);
            },
        },
        source);
}

// With a limit the bytes come straight from Dashboard::preview; without one the file is downloaded
// to disk first and then copied into memory. A cancellation that is noticed surfaces as Cancelled,
// other failures keep their own error.
QCoro::Task<QByteArray> WorkFile::read(LoginSession login, std::optional<qint64> limit,
                                       std::shared_ptr<ConnectionToken> cancel) const
{
    NBCore::HTTPRequest bytes = request(login);
    // A cancelled token aborts the transfer itself, not only what is done with its bytes.
    bytes.cancellation = cancel;
    // Declared outside the try so that the downloaded file outlives it and can be read below.
    std::shared_ptr<NBCore::FileDownload> downloaded;
    try {
        if (limit)
            co_return co_await Dashboard::preview(std::move(bytes), *limit);
        // The temporary folder goes with `downloaded` whatever happens from here on.
        downloaded = co_await Dashboard::download(std::move(bytes));
    } catch (...) {
        // An aborted transfer can fail with an error of its own; turning it into Cancelled lets
        // the caller tell it from a real failure.
        if (cancel && cancel->cancelled())
            throw Cancelled();
        throw;
    }
    // The token may also be cancelled after the last byte arrived, when nothing has thrown.
    if (cancel && cancel->cancelled())
        throw Cancelled();
    QFile file(downloaded->path());
    if (!file.open(QIODevice::ReadOnly))
        throw NBCore::APIError::invalidResponse();
    // The QByteArray constructor copies the mapped bytes, which is why they can be unmapped before
    // returning. An empty file, or one that cannot be mapped, is left to readAll.
    if (uchar* mapped = file.map(0, file.size()); mapped && file.size() > 0) {
        QByteArray contents(reinterpret_cast<const char*>(mapped), file.size());
        file.unmap(mapped);
        co_return contents;
    }
    co_return file.readAll();
}

QString WorkFile::portableName(const QString& name)
{
    // Covers the characters Windows forbids in file names, control characters and DEL. Each one
    // becomes its own "_", so "a:b?" gives "a_b_"; as "/" and "\" are among them, the result holds
    // no path separator.
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f\\x7f]"));
    return QString(name).replace(unsafe, QStringLiteral("_"));
}

QString WorkFile::proposedName(const QString& name)
{
    QString kept;
    // Drops invisible format characters such as zero-width joiners and direction marks, which can
    // make a name read differently from what it is. It goes by code point because some of them lie
    // outside the 16-bit range.
    for (const char32_t scalar : portableName(name).toUcs4())
        if (QChar::category(scalar) != QChar::Other_Format)
            kept += QString::fromUcs4(&scalar, 1);
    // Leading dots and spaces are taken off in any mixture, so " . .txt" becomes "txt" and the
    // result is not a hidden name. When nothing remains, a stock name is used.
    qsizetype start = 0;
    while (start < kept.size() && (kept.at(start) == u'.' || kept.at(start).isSpace()))
        ++start;
    kept = kept.mid(start).trimmed();
    return kept.isEmpty() ? QStringLiteral("附件") : kept;
}

// Works out where a copy of this file goes without sending anything; an empty `team` means the
// owner's personal store. The returned target is the object to call uploadCopy on.
WorkFile WorkFile::copyTarget(const QString& owner, const QString& team, const QString& prefix) const
{
    // Starts from displayName, so copying a copy does not pile up one prefix on another.
    const QString cleaned = portableName(displayName());
    if (!safeComponent(cleaned) || !safeComponent(owner))
        throw NBCore::APIError::invalidResponse();
    const QString folder = copyDirectory();
    // A team copy bound for a copy folder goes without `prefix`, because the dashboard adds a UUID
    // there itself: "plan.pdf" stays "plan.pdf". In the personal store, or at a team's top level,
    // it becomes "<prefix>-plan.pdf".
    const QString copy = team.isEmpty() || folder.isEmpty() ? prefix + u'-' + cleaned : cleaned;
    WorkFile target{.source = Personal{owner}, .path = folder + copy, .size = size};
    if (!team.isEmpty())
        target.source = Team{team};
    return target;
}

// Called on the target and not on the original: `source` and `path` say where the bytes go. Task
// and media sources cannot be written and throw.
QCoro::Task<WorkFile> WorkFile::uploadCopy(QByteArray bytes, LoginSession login,
                                           std::shared_ptr<UploadProgress> progress) const
{
    // Counted first, because the personal branch moves `bytes` away and confirmCopy needs the
    // number afterwards.
    const qint64 count = bytes.size();
    NBCore::HTTPReply reply;
    if (std::holds_alternative<Personal>(source)) {
        // Built for its checks and its URL; the PUT goes to the same address the file is read
        // from, with the token passed separately.
        const NBCore::HTTPRequest target = request(login);
        if (target.url.isEmpty())
            throw NBCore::APIError::invalidResponse();
        reply = co_await Dashboard::fetch(target.url, login.account.accessToken(), std::nullopt, "PUT",
                                          std::move(bytes), "application/octet-stream", nullptr, progress);
    } else if (const Team* team = std::get_if<Team>(&source)) {
        if (!safeComponent(team->team) || !safePath(path))
            throw NBCore::APIError::invalidResponse();
        // An upload names the folder in the query and the file in the multipart body, whereas
        // reading sends the full key.
        const QMap<QString, QString> query{{QStringLiteral("team"), team->team},
                                           {QStringLiteral("prefix"), parentDirectory()}};
        const QByteArray url = login.account.controller().urlText(Dashboard::sharedFiles(), query);
        // A fresh UUID is very unlikely to occur inside the file's own bytes. The body and the
        // content type must carry the same boundary, or the server cannot split the parts.
        const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        QByteArray body = NBCore::multipartFile(boundary, name(), QStringLiteral("application/octet-stream"), bytes);
        const std::optional<QString> token =
            login.cookie ? std::nullopt : std::optional(login.account.accessToken());
        reply = co_await Dashboard::fetch(url, token, login.cookie, "POST", std::move(body),
                                          "multipart/form-data; boundary=" + boundary, nullptr, progress);
    } else {
        throw NBCore::APIError::invalidResponse();
    }
    co_return confirmCopy(NBCore::Decoding::parse<NBCore::JSONObject>(reply.body), count);
}

// Accepts the answer only when it names the file this target asked for. A personal copy must come
// back with the same path and byte count; for a team copy the key is checked, and the size is
// taken from `count`.
WorkFile WorkFile::confirmCopy(const NBCore::JSONObject& answer, qint64 count) const
{
    if (std::holds_alternative<Personal>(source)) {
        if (FeedContent::text(answer, u"path") != QStringLiteral("files/") + path
            || answer.number(u"size") != double(count))
            throw NBCore::APIError::invalidResponse();
        return WorkFile{.source = source, .path = path, .size = count};
    }
    if (std::holds_alternative<Team>(source)) {
        const WorkFile candidate{.source = source, .path = FeedContent::text(answer, u"key"), .size = count};
        // The key must lie in the requested folder. At the top level the name has to match as it
        // is; in a folder it must have gained a prefix that displayName removes, as when
        // "plan.pdf" returns as "<UUID>-plan.pdf". The candidate is returned, not this target,
        // because its path carries the name the server chose.
        const bool placed = safePath(candidate.path) && candidate.parentDirectory() == parentDirectory();
        // Into a copy folder the dashboard stores the file under a UUID prefix of its own.
        const bool named = parentDirectory().isEmpty()
            ? candidate.name() == name()
            : candidate.name() != name() && candidate.displayName() == name();
        if (placed && named)
            return candidate;
    }
    throw NBCore::APIError::invalidResponse();
}

} // namespace Nembra
