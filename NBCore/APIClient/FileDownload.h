#pragma once

#include "NBCore/Errors/NBError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QUrl>

#include <memory>

namespace NBCore {

class APIClient;

// A local file the client could not write or move into place.
class LocalFileError : public NBError {
public:
    explicit LocalFileError(const QString& reason);
};

// A private local copy of one file, alone in a fresh owner-only folder under the preview directory.
// The folder and the file go away with the object. The system's temporary directory is shared between
// users, so the preview directory must be ours: a symlink there, or a folder that another user owns,
// is refused rather than written into.
class FileDownload {
public:
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;
    // Removes the folder with the file; a failure to remove is ignored.
    ~FileDownload();

    // Writes the bytes as the file `name`. Throws APIError::invalidAddress for an unsafe name (nothing
    // is created) and LocalFileError when the folder or the file cannot be made (nothing is left).
    static std::shared_ptr<FileDownload> previewing(const QByteArray& data, const QString& name);
    // An empty file `name` in a fresh owner-only folder, open for a transfer to stream into with
    // `append` and `finish`. Throws as `previewing` does.
    static std::shared_ptr<FileDownload> temporary(const QString& name);
    // False when the write failed; the file is then unusable.
    bool append(QByteArrayView piece);
    // Closes the filled file; throws LocalFileError when it could not be written whole.
    void finish();
    // Moves the whole file to `target` in one step: a rename on one file system, else a copy into a
    // QSaveFile beside the target, committed only when complete. An existing target is replaced only
    // by a whole file, which has the mode of the user's new files. Throws LocalFileError; the target is
    // then as it was.
    void moveTo(const QString& target);

    // The local file: preview directory / folder / name.
    const QString& path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    // The file's size when the copy was made.
    qint64 size() const { return m_size; }

    // "NembraFilePreviews" under the system's temporary directory, fixed on first use.
    static const QString& previewDirectory();

private:
    friend class APIClient;

    struct Folder;
    FileDownload(std::unique_ptr<Folder> folder, QString path, qint64 size);

    std::unique_ptr<Folder> m_folder;
    std::unique_ptr<QFile> m_writer;
    QString m_path;
    qint64 m_size = 0;
};

} // namespace NBCore
