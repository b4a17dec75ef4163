// The output files of a task: what its workflow declared and what the controller reports as artifacts.

#include "NBCore/Models/BoardTask.h"
#include "NBCore/Models/Workflow.h"
#include "NBCore/Tasks/Artifact.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

namespace NBCore {

namespace {

// The content-addressed form under which the controller stores a task's result: 64 hexadecimal digits.
bool isStoredVersion(QStringView text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

// The start of every "/"-separated component, when every component is a safe name and the path holds no
// ".." anywhere (also inside a component): one pass, since declared paths come by the thousand.
bool scanComponents(QStringView path, QVarLengthArray<qsizetype, 16>& starts)
{
    for (qsizetype index = 0; index <= path.size(); ++index) {
        const bool end = index == path.size();
        const QChar c = end ? QChar(u'/') : path[index];
        if (c == u'/') {
            const QStringView component = path.mid(starts.last(), index - starts.last());
            if (component.isEmpty() || component == u".")
                return false;
            if (!end)
                starts.append(index + 1);
        } else if (c == u'\\' || c.isNull() || (c == u'.' && index > 0 && path[index - 1] == u'.')) {
            return false;
        }
    }
    return true;
}

// The paths already considered; most details declare a handful, so a short list is searched before a set
// is built.
class SeenPaths {
public:
    // False when the path was seen before.
    bool insert(const QString& path)
    {
        if (m_set.isEmpty()) {
            if (std::find(m_few.begin(), m_few.end(), path) != m_few.end())
                return false;
            if (m_few.size() < m_few.capacity()) {
                m_few.append(path);
                return true;
            }
            for (const QString& few : std::as_const(m_few))
                m_set.insert(few);
        }
        if (m_set.contains(path))
            return false;
        m_set.insert(path);
        return true;
    }

private:
    QVarLengthArray<QString, 8> m_few;
    QSet<QString> m_set;
};

} // namespace

QList<WorkspaceFile> Workflow::Detail::outputs(const QString& project, const std::optional<QString>& team) const
{
    QList<WorkspaceFile> files;
    SeenPaths seen;
    const auto consider = [&](const QString& path) {
        // Component starts; a name is the rest of the path from one of them, so nothing is split or joined.
        QVarLengthArray<qsizetype, 16> starts{0};
        if (!scanComponents(path, starts) || starts.size() < 4)
            return;
        const auto component = [&](qsizetype n) {
            const qsizetype end = n + 1 < starts.size() ? starts[n + 1] - 1 : path.size();
            return QStringView(path).mid(starts[n], end - starts[n]);
        };
        if (component(0) != u"shared")
            return;
        if (!seen.insert(path))
            return;

        const bool taskPath = component(1) == u"tasks" && component(2) == task_id;
        const bool projectPath = !taskPath && component(1) == u"projects" && component(2) == project;
        if (!taskPath && !projectPath)
            return;
        const bool isResult = result_path && path == *result_path;
        const bool storedArtifact
            = taskPath && starts.size() == 5 && component(3) == u"artifacts" && isStoredVersion(component(4));
        if (storedArtifact && !isResult)
            return;

        QString name;
        if (storedArtifact)
            name = QStringLiteral("result.md");
        else if (taskPath && component(3) == u"workspace" && starts.size() > 4)
            name = path.mid(starts[4]);
        else
            name = path.mid(starts[3]);

        WorkspaceFile file(name, WorkspaceFile::ArtifactSource{task_id, team, std::nullopt, std::nullopt}, std::nullopt);
        file.project = project;
        file.declaredPath = path;
        file.isResult = isResult;
        files.append(std::move(file));
    };

    if (result_path)
        consider(*result_path);
    if (deliverables) {
        for (const JSONValue& deliverable : *deliverables) {
            if (const QString* path = deliverable.stringPtr())
                consider(*path);
        }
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
