#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Dashboard/WorkItemRecord.h"
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/JSON/JSONValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace Nembra {

class ConnectionToken;
struct UploadProgress;

// A byte count as the file rows and attachments show it ("1.5 kB").
QString fileSize(qint64 bytes);

// One file of the library.
struct WorkFile {
    // An output of a task: the task and its artifact row ("name", "artifactId", "version", "kind").
    struct Task {
        WorkItemRecord record;
        NBCore::JSONObject artifact;
    };
    // A file in the personal storage of the person of that name.
    struct Personal {
        QString owner;
    };
    // A file or folder in the shared storage of that team.
    struct Team {
        QString team;
    };
    // A chat attachment in the homeserver's media store.
    struct Media {
        QString uri;
    };
    using Source = std::variant<Task, Personal, Team, Media>;

    // The largest file read for a preview (32 MiB).
    static constexpr qint64 previewLimit = 0x2000000;

    Source source;
    QString path; // for a chat attachment, its file name
    qint64 size = 0;
    QString date = QString();
    bool directory = false;
    // The attachment of an image message: viewers treat it as an image whatever its name.
    bool imageMessage = false;

    // The task of a task output.
    std::optional<WorkItemRecord> task() const;
    // The last non-empty piece of the path.
    QString name() const;
    // The path without its name: up to and including the last "/", empty for a top-level name.
    QString parentDirectory() const;
    // The lower-cased extension of the name; empty without one.
    QString type() const;
    // "图片", "文档", "数据", "代码" or "其他".
    QString category() const;
    // The symbol name of the file's row.
    QString icon() const;
    // The name without the UUID prefix of a saved copy lying directly in a copy folder.
    QString displayName() const;
    // The type label, and the size when there is one.
    QString detail() const;
    // Where the file lives, for headers.
    QString origin() const;
    // The folder a copy of this file is saved into.
    QString copyDirectory() const;
    // The identity of the file's row; a chat attachment is its URI whatever its name.
    QString id() const;
    // A task output whose artifact says "sensitive": true.
    bool sensitive() const;
    bool tooLargeToPreview() const { return size > previewLimit; }

    // The components of a server-supplied relative path, or none when a piece is empty, "." or "..", or
    // holds a backslash or NUL: the one check before such a path becomes request segments or a name.
    static std::optional<QStringList> safePath(QStringView path);
    // Whether the text is exactly one safe path component.
    static bool safeComponent(QStringView text);

    // The name with each character that no file system of the desktops takes (<>:"/\|?*, controls)
    // replaced by "_"; what copies are named after.
    static QString portableName(const QString& name);
    // The name a save panel proposes for a file that a server or a room member named: the portable
    // name without format characters (bidi overrides among them) and without leading dots or spaces,
    // so that one Return never makes a hidden or startup file; "附件" when nothing is left.
    static QString proposedName(const QString& name);

    // The GET request for the file's bytes; throws APIError::invalidResponse for a folder, an unsafe
    // path, owner or team, and a media URI that is not a well-formed "mxc://" one.
    NBCore::HTTPRequest request(const LoginSession& login) const;
    // The bytes: capped at `limit` (ReadTooLarge beyond it), or whole through a temporary file that is
    // gone when the read ends, however it ends. A cancelled token aborts the transfer at once and ends
    // the read with Cancelled.
    QCoro::Task<QByteArray> read(LoginSession login, std::optional<qint64> limit = std::nullopt,
                                 std::shared_ptr<ConnectionToken> cancel = nullptr) const;

    // Where a copy of this file goes in the owner's personal storage (`team` empty) or in a team's,
    // under `prefix` + "-" where the copy folder does not hide it. Throws APIError::invalidResponse
    // when the cleaned name is no single safe component or the owner is not one.
    WorkFile copyTarget(const QString& owner, const QString& team, const QString& prefix) const;
    // Uploads the bytes to this target and returns the stored file as the server confirms it.
    QCoro::Task<WorkFile> uploadCopy(QByteArray bytes, LoginSession login,
                                     std::shared_ptr<UploadProgress> progress = nullptr) const;
    // The stored file that an upload answer confirms; APIError::invalidResponse otherwise.
    WorkFile confirmCopy(const NBCore::JSONObject& answer, qint64 count) const;
};

// A read given up because its token was cancelled.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace Nembra
