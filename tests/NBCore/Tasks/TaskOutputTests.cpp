/*
 * Tests how a task's output files are built and merged. Artifacts decoded from JSON become files
 * on their own, paths declared in a workflow detail become files through outputs, and outputFiles
 * joins both into one list with the result marked. The helpers use task T in project P, and the
 * expected values rely on those ids.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/Workflow.h"
#include "NBCore/Tasks/Artifact.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;

namespace {

// The 22 characters three times give 66, cut to 64: hex digits with letters of both cases. The
// path cases shorten it or swap its last character to leave this shape.
const QString hex64 = QStringLiteral("0123456789abcdefABCDEF").repeated(3).left(64);

// The names and result marks of the files declared by a detail of task T in project P.
QStringList declared(const std::optional<QString>& resultPath, const QStringList& deliverables = {})
{
    JSONArray values;
    for (const QString& path : deliverables)
        values.append(JSONValue(path));
    // Set by position: the result path is third and the deliverables fourth, so a field added in
    // front would shift them.
    const Workflow::Detail detail{"T", std::nullopt, resultPath, values, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt};
    QStringList names;
    for (const WorkspaceFile& file : detail.outputs("P", QStringLiteral("team")))
        names.append(file.name + (file.isResult ? QStringLiteral(" (result)") : QString()));
    return names;
}

Artifact artifact(const char* json)
{
    return Decoding::decode<Artifact>(NBTest::json(json));
}

// An artifact without a task id falls back to this row's task, so T must agree with the ids and
// paths in the merge test.
BoardTask task(QList<WorkspaceFile> projectFiles = {})
{
    return BoardTask{"tm/P/T", "T", "P", "tm", "", "", "", unassignedText(), std::nullopt, std::nullopt,
                     std::move(projectFiles)};
}

// The source names task T even for a project path, so the declared path is what tells task files
// from project files.
WorkspaceFile declaredFile(const QString& name, const QString& path, bool isResult)
{
    WorkspaceFile file(name, WorkspaceFile::ArtifactSource{"T", QStringLiteral("tm"), std::nullopt, std::nullopt},
                       std::nullopt);
    file.project = QStringLiteral("P");
    file.declaredPath = path;
    file.isResult = isResult;
    return file;
}

} // namespace

TEST(Artifact, DecodingAndFiles)
{
    using A = Artifact;
    NBTest::expectStrictFields<A>(
        R"({"taskId": "t", "artifactId": "i", "version": "v", "kind": "output", "name": "a/b.md", "size": 9})",
        {optionalField<A>("taskId", [](const A& a) { return a.taskId.has_value(); }),
         optionalField<A>("artifactId", [](const A& a) { return a.artifactId.has_value(); }),
         optionalField<A>("version", [](const A& a) { return a.version.has_value(); }),
         optionalField<A>("kind", [](const A& a) { return a.kind.has_value(); }), requiredField<A>("name"),
         optionalField<A>("size", [](const A& a) { return a.size.has_value(); })});
    // 9223372036854775808 is 2^63, one above the qint64 maximum, while its negative is exactly the
    // minimum. A range check through double would blur that upper limit.
    EXPECT_THROW(artifact(R"({"name": "x", "size": 1.5})"), DecodeError);
    EXPECT_THROW(artifact(R"({"name": "x", "size": 9223372036854775808})"), DecodeError);
    EXPECT_EQ(artifact(R"({"name": "x", "size": -9223372036854775808})").size, std::numeric_limits<qint64>::min());

    // A missing files key and an empty array stay apart: the first gives no list, the second a
    // list with nothing in it.
    const ArtifactList none = Decoding::decode<ArtifactList>(NBTest::json("{}"));
    EXPECT_FALSE(none.taskId);
    EXPECT_FALSE(none.files);
    EXPECT_EQ(Decoding::decode<ArtifactList>(NBTest::json(R"({"files": []})")).files, QList<Artifact>());
    // One element without a name rejects the whole list, not just that element.
    EXPECT_THROW(Decoding::decode<ArtifactList>(NBTest::json(R"({"files": [{"name": "a"}, {}]})")), DecodeError);
    EXPECT_THROW(Decoding::decode<ArtifactList>(NBTest::json(R"({"files": {}})")), DecodeError);

    // The artifact's own task id wins over "arg", which serves as the fallback when the JSON has
    // none.
    const WorkspaceFile own = artifact(R"({"taskId": "own", "artifactId": "i", "version": "v", "name": "a/b.md", "size": 9})")
                                  .file("arg", QStringLiteral("tm"));
    EXPECT_EQ(own.name, QStringLiteral("a/b.md"));
    EXPECT_EQ(own.source, WorkspaceFile::Source(WorkspaceFile::ArtifactSource{"own", QStringLiteral("tm"),
                                                                              QStringLiteral("i"), QStringLiteral("v")}));
    EXPECT_EQ(own.size, 9);
    EXPECT_FALSE(own.project || own.declaredPath || own.isResult);
    const WorkspaceFile borrowed = artifact(R"({"name": "x"})").file("arg", std::nullopt);
    EXPECT_EQ(borrowed.artifactSource()->task, QStringLiteral("arg"));
    EXPECT_FALSE(borrowed.artifactSource()->team);
    // The kind is not carried into the file, so filtering by it has to happen before the
    // conversion.
    EXPECT_EQ(artifact(R"({"name": "x", "kind": "output"})").file("t", std::nullopt),
              artifact(R"({"name": "x", "kind": "log"})").file("t", std::nullopt));
}

TEST(DeclaredOutputs, PathShapes)
{
    const QString stored = QStringLiteral("shared/tasks/T/artifacts/") + hex64;
    struct Case {
        QString resultPath;
        QStringList deliverables;
        QStringList expected;
    };
    // Under the task folder a leading workspace/ is dropped, so workspace/docs/a.md gives
    // docs/a.md, but workspace alone stays a name, and under the project folder the prefix is
    // kept. With 64 hex digits after artifacts/ a path becomes result.md as the result and nothing
    // as a deliverable; 63 digits, a further segment or a g make it an ordinary path. The long row
    // holds paths that yield nothing: foreign folders, empty or dot segments, two dots in a name,
    // backslash and NUL.
    const Case cases[] = {
        {"shared/tasks/T", {}, {}},
        {"shared/tasks/T/a.md", {"shared/tasks/T/a.md"}, {"a.md (result)"}},
        {"", {"shared/tasks/T/workspace/docs/a.md"}, {"docs/a.md"}},
        {"", {"shared/tasks/T/workspace"}, {"workspace"}},
        {"", {"shared/projects/P/workspace/a.md"}, {"workspace/a.md"}},
        {stored, {}, {"result.md (result)"}},
        {"", {stored}, {}},
        {"", {stored.chopped(1)}, {"artifacts/" + hex64.chopped(1)}},
        {"", {stored + "/x"}, {"artifacts/" + hex64 + "/x"}},
        {"", {stored.chopped(1) + "g"}, {"artifacts/" + hex64.chopped(1) + "g"}},
        {"", {"shared/tasks/U/a.md", "shared/projects/Q/a.md", "other/tasks/T/a.md", "shared/tasks/T//a.md",
              "shared/tasks/T/a..md", "shared/tasks/T/./a.md", "shared/tasks/T/a\\b.md", QStringLiteral("shared/tasks/T/a") + QChar(0),
              "shared/files/T/a.md", "shared/tasks/T/"},
         {}},
        // The path seen first is recorded even when it is skipped later, and only exact repeats count.
        {"", {"shared/tasks/T/b.md", "shared/tasks/T/b.md", "shared/tasks/T/B.md"}, {"b.md", "B.md"}},
    };
    for (const Case& c : cases) {
        // An empty path in the table stands for no result.
        const std::optional<QString> result = c.resultPath.isEmpty() ? std::nullopt : std::optional(c.resultPath);
        EXPECT_EQ(declared(result, c.deliverables), c.expected) << c.resultPath.toStdString() << " "
                                                                << c.deliverables.join(u',').toStdString();
    }

    // Non-text deliverables are skipped; the files carry the task, the team and the declared path.
    const Workflow::Detail detail{"T", std::nullopt, std::nullopt,
        JSONArray{JSONValue(1), JSONValue(), JSONValue("shared/tasks/T/x.md")}, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt};
    const QList<WorkspaceFile> files = detail.outputs("P", std::nullopt);
    // ASSERT, because files[0] below needs a non-empty list.
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].name, QStringLiteral("x.md"));
    EXPECT_EQ(files[0].source, WorkspaceFile::Source(WorkspaceFile::ArtifactSource{"T", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(files[0].project, QStringLiteral("P"));
    EXPECT_EQ(files[0].declaredPath, QStringLiteral("shared/tasks/T/x.md"));
    EXPECT_FALSE(files[0].size);
}

TEST(MergedOutputs, ResultMarksAndRepeats)
{
    const QList<WorkspaceFile> declaredFiles{
        declaredFile("report.md", "shared/tasks/T/report.md", true),
        declaredFile("report.md", "shared/projects/P/report.md", false),
        declaredFile("other.md", "shared/tasks/T/other.md", false),
    };
    // Three of the five artifacts remain. The one without a task id falls back to T and then
    // equals the first, so it goes as a repeat; in.csv goes because its kind is input. The kind is
    // compared with case, so Input is kept. Artifacts come first, then the declared files that
    // were not replaced.
    const QList<WorkspaceFile> files = task(declaredFiles).outputFiles(
        {artifact(R"({"taskId": "T", "name": "report.md"})"), artifact(R"({"name": "report.md"})"),
         artifact(R"({"taskId": "U", "name": "report.md"})"), artifact(R"({"name": "in.csv", "kind": "input"})"),
         artifact(R"({"name": "log.txt", "kind": "Input"})")},
        std::nullopt);
    ASSERT_EQ(files.size(), 5);
    EXPECT_TRUE(files[0].isResult);  // found through the declared result
    EXPECT_EQ(files[0].artifactSource()->task, QStringLiteral("T"));
    EXPECT_EQ(files[1].artifactSource()->task, QStringLiteral("U"));
    EXPECT_FALSE(files[1].isResult);  // another task's artifact is never the result
    EXPECT_EQ(files[2].name, QStringLiteral("log.txt"));
    // The declared task file of the same name gives way; the project file stays.
    EXPECT_EQ(files[3], declaredFiles[1]);
    EXPECT_EQ(files[4], declaredFiles[2]);

    // This row has no declared files, so a true mark can come from the result path alone.
    const auto marks = [](const QList<Artifact>& artifacts, const std::optional<QString>& resultPath) {
        QList<bool> result;
        for (const WorkspaceFile& file : task().outputFiles(artifacts, resultPath))
            result.append(file.isResult);
        return result;
    };
    const Artifact versioned = artifact(R"({"name": "final.md", "version": "V"})");
    // After artifacts/ the rest of the path is matched with the version, here V.
    EXPECT_EQ(marks({versioned}, QStringLiteral("shared/tasks/T/artifacts/V")), QList<bool>{true});
    // A path elsewhere in the task folder is matched by name, with or without workspace/ in front.
    EXPECT_EQ(marks({versioned}, QStringLiteral("shared/tasks/T/workspace/final.md")), QList<bool>{true});
    EXPECT_EQ(marks({versioned}, QStringLiteral("shared/tasks/T/final.md")), QList<bool>{true});
    EXPECT_EQ(marks({versioned}, QStringLiteral("shared/tasks/T/artifacts/W")), QList<bool>{false});
    EXPECT_EQ(marks({versioned}, std::nullopt), QList<bool>{false});
    // Nothing follows artifacts/ and the artifact has no version. The two must not count as equal,
    // or an artifact without a version would be marked as the result.
    EXPECT_EQ(marks({artifact(R"({"name": "x"})")}, QStringLiteral("shared/tasks/T/artifacts/")), QList<bool>{false});
    // Two identical artifacts give one file.
    EXPECT_EQ(marks({artifact(R"({"taskId": "T", "name": "a"})"), artifact(R"({"taskId": "T", "name": "a"})")},
                    std::nullopt),
              QList<bool>{false});
}
