#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/AccountSession.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace NBCore {
class FileDownload;
class NetworkSession;
}

namespace Nembra {

// The one file a draft sends with its message.
struct Attachment {
    QString name;
    // The contents in memory (a pasted image); empty when `copy` holds them.
    QByteArray bytes;
    // The content URI once the file is uploaded, so that a retry does not upload it again.
    std::optional<QString> uri;
    // A file read for the draft: a private copy on disk, whatever its size, streamed when uploaded and
    // removed with the last draft that holds it.
    std::shared_ptr<const NBCore::FileDownload> copy = nullptr;

    qint64 size() const;

    // The MIME type of the name's extension; "application/octet-stream" when it names none.
    QString type() const;
    // The extension in upper case (or the MIME type without one), " · " and the size.
    QString detail() const;
    // The message content that shows the uploaded file, with the caption as its body when there is one.
    NBCore::JSONObject content(const QString& contentURI, const QString& caption) const;
    // An attachment named after the image type its bytes hold ("图片.png"); throws
    // APIError::invalidResponse for bytes that are no image.
    static Attachment image(const QByteArray& bytes);
    // The same for an image copied to disk, told by its first bytes.
    static Attachment image(std::shared_ptr<const NBCore::FileDownload> copy);
};

// The progress of one attachment upload, as the composer shows it.
struct UploadProgress {
    qint64 total = 0;
    qint64 completed = 0;
    QString description;
    QString additionalDescription;
    // Told on the main thread after `completed` moved; the owner decides whom to tell.
    std::function<void()> moved;

    // The share sent, from 0 to 1; none while the size is unknown.
    std::optional<double> fraction() const;
};

// Uploads the attachment's bytes to the account's homeserver through `transport` (the dashboard's session
// when none) and returns the content URI; `progress` counts the bytes sent. Fails with the server's status (413: the file is too large) or
// APIError::invalidResponse for a reply without a well-formed content URI.
QCoro::Task<QString> upload(const Attachment& attachment, NBCore::AccountSession account,
                            std::shared_ptr<UploadProgress> progress = nullptr,
                            NBCore::NetworkSession* transport = nullptr);

} // namespace Nembra
