/*
 * Works out how a file is addressed, what it may be called on disk and how it hashes. Path and
 * query together form the controller request and must agree on whether an artifact is reached
 * through its project or its task. Matrix files get neither, as they are fetched by their URI.
 */
#include "NBCore/Files/WorkspaceFile.h"

#include <QHashFunctions>

namespace NBCore {

namespace {

// The presence flag is hashed too, so that an absent value and an empty string feed different
// input to the hash.
size_t hashOptional(const std::optional<QString>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

// Joins several lambdas into one visitor with an overload for each source kind. A kind added to
// the variant will not compile until each visit handles it.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for clang 14, which has no deduction from aggregate initialisation.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

bool WorkspaceFile::safeName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QChar(0));
}

std::optional<QString> WorkspaceFile::localName() const
{
    if (!artifactSource())
        return safeName(name) ? std::optional(name) : std::nullopt;
    // Every component must pass, though only the last is used: "out/a.txt" gives "a.txt", while
    // "../a.txt" gives nothing.
    const QStringList components = name.split(u'/');
    for (const QString& component : components) {
        if (!safeName(component))
            return std::nullopt;
    }
    return components.last();
}

QStringList WorkspaceFile::path() const
{
    return std::visit(Overloaded{
                          [this](const ArtifactSource& artifact) {
                              // Task "t" in project "p" becomes projects/p/tasks/t/artifact;
                              // without a project it is tasks/t/files.
                              if (project)
                                  return QStringList{QStringLiteral("projects"), *project, QStringLiteral("tasks"),
                                                     artifact.task, QStringLiteral("artifact")};
                              return QStringList{QStringLiteral("tasks"), artifact.task, QStringLiteral("files")};
                          },
                          [this](const PersonalSource& personal) {
                              // Folders sit between the fixed part and the name, as in
                              // humans/ann/files/docs/a.txt.
                              return QStringList{QStringLiteral("humans"), personal.owner, QStringLiteral("files")}
                              + personal.folder + QStringList{name};
                          },
                          [](const MatrixSource&) { return QStringList(); },
                      },
                      source);
}

QMap<QString, QString> WorkspaceFile::query() const
{
    const ArtifactSource* artifact = artifactSource();
    if (!artifact)
        return {};
    // An empty string is treated like an absent value, so no blank parameter is sent.
    const auto nonEmpty = [](const std::optional<QString>& value) { return value && !value->isEmpty(); };
    QMap<QString, QString> query;
    if (nonEmpty(artifact->team))
        query.insert(QStringLiteral("team"), *artifact->team);
    // The project form returns early: of the artifact's own fields only the team, added above,
    // reaches the query, never id, name or version.
    if (project) {
        // A task's result is asked for by its task and project alone.
        if (!isResult && declaredPath)
            query.insert(QStringLiteral("path"), *declaredPath);
        return query;
    }
    // The id takes precedence, and the name is sent only when there is no usable id.
    if (nonEmpty(artifact->id))
        query.insert(QStringLiteral("artifactId"), *artifact->id);
    else
        query.insert(QStringLiteral("name"), name);
    if (nonEmpty(artifact->version))
        query.insert(QStringLiteral("version"), *artifact->version);
    return query;
}

// Covers the same fields as the defaulted equality. Equal files must hash alike, so a field may be
// hashed here only if equality compares it as well.
size_t qHash(const WorkspaceFile& file, size_t seed)
{
    // The variant index separates the source kinds even where their strings coincide.
    seed = qHashMulti(seed, file.name, file.source.index());
    seed = std::visit(Overloaded{
                          [seed](const WorkspaceFile::ArtifactSource& artifact) {
                              size_t hash = qHashMulti(seed, artifact.task);
                              hash = hashOptional(artifact.team, hash);
                              hash = hashOptional(artifact.id, hash);
                              return hashOptional(artifact.version, hash);
                          },
                          [seed](const WorkspaceFile::PersonalSource& personal) {
                              return qHashMulti(seed, personal.owner, personal.folder);
                          },
                          [seed](const WorkspaceFile::MatrixSource& matrix) { return qHashMulti(seed, matrix.uri); },
                      },
                      file.source);
    seed = hashOptional(file.project, seed);
    seed = hashOptional(file.declaredPath, seed);
    seed = qHashMulti(seed, file.isResult);
    return file.size ? qHashMulti(seed, true, *file.size) : qHashMulti(seed, false);
}

} // namespace NBCore
