// The output files of a task: what its workflow declared and what the controller reports as artifacts.

#include "NBCore/Models/BoardTask.h"
#include "NBCore/Models/Workflow.h"
#include "NBCore/Tasks/Artifact.h"

#include <QSet>

#include <algorithm>

namespace NBCore {

namespace {

// The content-addressed form under which the controller stores a task's result: 64 hexadecimal digits.
bool isStoredVersion(const QString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

} // namespace

QList<WorkspaceFile> Workflow::Detail::outputs(const QString& project, const std::optional<QString>& team) const
{
    QStringList candidates;
    if (result_path)
        candidates.append(*result_path);
    if (deliverables) {
        for (const JSONValue& deliverable : *deliverables) {
            if (const QString* path = deliverable.stringPtr())
                candidates.append(*path);
        }
    }

    QList<WorkspaceFile> files;
    QSet<QString> seen;
    for (const QString& path : std::as_const(candidates)) {
        const QStringList components = path.split(u'/');
        if (components.size() < 4
            || !std::all_of(components.begin(), components.end(), [](const QString& c) { return WorkspaceFile::safeName(c); })
            || path.contains(QLatin1String("..")) || components[0] != u"shared")
            continue;
        if (seen.contains(path))
            continue;
        seen.insert(path);

        const bool taskPath = components[1] == u"tasks" && components[2] == task_id;
        const bool projectPath = !taskPath && components[1] == u"projects" && components[2] == project;
        if (!taskPath && !projectPath)
            continue;
        const bool isResult = result_path && path == *result_path;
        const bool storedArtifact
            = taskPath && components.size() == 5 && components[3] == u"artifacts" && isStoredVersion(components[4]);
        if (storedArtifact && !isResult)
            continue;

        QString name;
        if (storedArtifact)
            name = QStringLiteral("result.md");
        else if (taskPath && components[3] == u"workspace" && components.size() > 4)
            name = components.mid(4).join(u'/');
        else
            name = components.mid(3).join(u'/');

        WorkspaceFile file(name, WorkspaceFile::ArtifactSource{task_id, team, std::nullopt, std::nullopt}, std::nullopt);
        file.project = project;
        file.declaredPath = path;
        file.isResult = isResult;
        files.append(std::move(file));
    }
    return files;
}

QList<WorkspaceFile> BoardTask::outputFiles(const QList<Artifact>& artifacts, const std::optional<QString>& resultPath) const
{
    std::optional<QString> result = resultPath;
    if (!result) {
        const auto declared = std::find_if(projectFiles.begin(), projectFiles.end(),
                                           [](const WorkspaceFile& file) { return file.isResult; });
        if (declared != projectFiles.end())
            result = declared->declaredPath;
    }

    const QString taskFolder = QStringLiteral("shared/tasks/") + taskID + u'/';
    QList<WorkspaceFile> files;
    QSet<WorkspaceFile> kept;
    for (const Artifact& artifact : artifacts) {
        if (artifact.kind == u"input")
            continue;
        WorkspaceFile file = artifact.file(taskID, teamID);
        if (result && artifact.taskId.value_or(taskID) == taskID) {
            file.isResult = *result == taskFolder + artifact.name
                || *result == taskFolder + QLatin1String("workspace/") + artifact.name
                || (artifact.version && *result == taskFolder + QLatin1String("artifacts/") + *artifact.version);
        }
        if (kept.contains(file))
            continue;
        kept.insert(file);
        files.append(std::move(file));
    }

    // A declared task file that repeats the name of one of the task's own artifacts gives way to it.
    const QStringList ownArtifactPath{QStringLiteral("tasks"), taskID, QStringLiteral("files")};
    QSet<QString> artifactNames;
    for (const WorkspaceFile& file : std::as_const(files)) {
        if (file.path() == ownArtifactPath)
            artifactNames.insert(file.name);
    }
    for (const WorkspaceFile& file : projectFiles) {
        if (!artifactNames.contains(file.name)
            || (file.declaredPath && file.declaredPath->startsWith(QLatin1String("shared/projects/"))))
            files.append(file);
    }
    return files;
}

} // namespace NBCore
