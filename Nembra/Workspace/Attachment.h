#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Nembra {

// The one file a draft sends with its message.
struct Attachment {
    QString name;
    QByteArray bytes;
    // The content URI once the file is uploaded, so that a retry does not upload it again.
    std::optional<QString> uri;
};

// The progress of one attachment upload, as the composer shows it.
struct UploadProgress {
    qint64 total = 0;
    qint64 completed = 0;
    QString description;
    QString additionalDescription;
};

} // namespace Nembra
