#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace NBCore {

// The one value that names a file the user can list, preview or download, wherever it lives, and knows
// how the controller addresses it. Its identity is the whole value: files differing in any field are
// separate items of a list.
struct WorkspaceFile {
    // An output file of a task kept by the controller.
    struct ArtifactSource {
        QString task;
        std::optional<QString> team;
        std::optional<QString> id;
        std::optional<QString> version;
        bool operator==(const ArtifactSource&) const = default;
    };
    // A file in a person's own file area, inside nested folders (outermost first).
    struct PersonalSource {
        QString owner;
        QStringList folder;
        bool operator==(const PersonalSource&) const = default;
    };
    // A file in the Matrix media repository, named by its "mxc://" content URI.
    struct MatrixSource {
        QString uri;
        bool operator==(const MatrixSource&) const = default;
    };
    using Source = std::variant<ArtifactSource, PersonalSource, MatrixSource>;

    WorkspaceFile(QString name, Source source, std::optional<qint64> size)
        : name(std::move(name)), source(std::move(source)), size(size) {}

    // One component for personal and Matrix files; an artifact's name may hold "/"-separated components.
    QString name;
    Source source;
    // The project under which an artifact file is addressed instead of under its task alone.
    std::optional<QString> project;
    // The full storage path under which the producing workflow declared the file.
    std::optional<QString> declaredPath;
    bool isResult = false;
    std::optional<qint64> size;

    // The test every file operation applies to one path component before using it: non-empty, not "."
    // or "..", and no "/", "\" or NUL.
    static bool safeName(QStringView name);

    // A file name fit for the local disk, or absent when the name is unsafe.
    std::optional<QString> localName() const;
    // The controller path segments (below "api/v1"); none for a Matrix file.
    QStringList path() const;
    QMap<QString, QString> query() const;

    const ArtifactSource* artifactSource() const { return std::get_if<ArtifactSource>(&source); }
    const MatrixSource* matrixSource() const { return std::get_if<MatrixSource>(&source); }

    bool operator==(const WorkspaceFile&) const = default;
};

size_t qHash(const WorkspaceFile& file, size_t seed = 0);

} // namespace NBCore

// Qt strings and lists inside optionals and a variant hold no pointers into themselves.
Q_DECLARE_TYPEINFO(NBCore::WorkspaceFile, Q_RELOCATABLE_TYPE);
