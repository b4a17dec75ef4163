/*
 * Checks how a workspace file is named, addressed and compared, and how listings from the server
 * become such files. A WorkspaceFile has a name and one of three sources, and the source decides
 * how localName, path and query read that name. FilePage::Item turns a listed path into a file
 * with a personal source, whose path() then leads back to the same place. The last test covers the
 * strict decoding of pages and directories.
 */
#include "NBCore/Files/FileListing.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/JSON/Decoding.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;
using Query = QMap<QString, QString>;

namespace {

// A string of one NUL character. It is built from a QChar because a plain literal such as "a\0"
// would end at the NUL when converted.
const QString nul(QChar(0));

// The task is always "T", and team, id and version are unset unless given, which differs from
// giving them as empty strings.
WorkspaceFile artifactFile(const QString& name, std::optional<QString> team = std::nullopt,
                           std::optional<QString> id = std::nullopt, std::optional<QString> version = std::nullopt)
{
    return WorkspaceFile(name, WorkspaceFile::ArtifactSource{"T", std::move(team), std::move(id), std::move(version)},
                         std::nullopt);
}

WorkspaceFile personalFile(const QString& name, const QStringList& folder = {})
{
    return WorkspaceFile(name, WorkspaceFile::PersonalSource{"@o:hs", folder}, std::nullopt);
}

WorkspaceFile matrixFile(const QString& name)
{
    return WorkspaceFile(name, WorkspaceFile::MatrixSource{"mxc://hs/m"}, std::nullopt);
}

} // namespace

TEST(WorkspaceFile, SafeNames)
{
    // A name is unsafe when it is empty, is exactly "." or "..", or holds a slash, a backslash or
    // a NUL. Dots are fine otherwise, as in "..." and "..a", and so are spaces, colons, tabs and
    // 300 characters.
    const QString unsafe[] = {"", ".", "..", "a/b", "/", "a\\b", "\\", "a" + nul, nul, "a//b"};
    for (const QString& name : unsafe)
        EXPECT_FALSE(WorkspaceFile::safeName(name)) << name.toStdString();
    const QString safe[] = {"...", ".hidden", " ", "a b", "报告.md", "a:b", "a\tb", QString(300, u'x'), "..a"};
    for (const QString& name : safe)
        EXPECT_TRUE(WorkspaceFile::safeName(name)) << name.toStdString();
}

TEST(WorkspaceFile, LocalNames)
{
    struct Case {
        WorkspaceFile file;
        std::optional<QString> expected;
    };
    // An artifact's name may be a path, and its last part becomes the local name, but each part
    // has to be safe: "a\\b/c" is refused although "c" alone would pass. Names from the other two
    // sources are taken as one part, so a slash in them gives no local name.
    const Case cases[] = {
        {artifactFile("report/final.md"), "final.md"},
        {artifactFile("final.md"), "final.md"},
        {artifactFile("report/../final.md"), std::nullopt},
        {artifactFile("/final.md"), std::nullopt},
        {artifactFile("report/"), std::nullopt},
        {artifactFile("a//b"), std::nullopt},
        {artifactFile(""), std::nullopt},
        {artifactFile("a\\b/c"), std::nullopt},
        {artifactFile("a/b" + nul), std::nullopt},
        {personalFile("a.txt"), "a.txt"},
        {personalFile("a/b.txt"), std::nullopt},
        {personalFile(".."), std::nullopt},
        {matrixFile("photo.png"), "photo.png"},
        {matrixFile("x\\y"), std::nullopt},
        {matrixFile(""), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.file.localName(), c.expected) << c.file.name.toStdString();
}

TEST(WorkspaceFile, PathsAndQueries)
{
    // The folders of a personal file go between "files" and its name, one path element each, and
    // the query stays empty. A Matrix file has neither path nor query.
    EXPECT_EQ(personalFile("z.txt", {"x", "y"}).path(), QStringList({"humans", "@o:hs", "files", "x", "y", "z.txt"}));
    EXPECT_EQ(personalFile("z.txt").path(), QStringList({"humans", "@o:hs", "files", "z.txt"}));
    EXPECT_TRUE(personalFile("z.txt").query().isEmpty());
    EXPECT_TRUE(matrixFile("a.png").path().isEmpty());
    EXPECT_TRUE(matrixFile("a.png").query().isEmpty());

    EXPECT_EQ(artifactFile("a/b.md").path(), QStringList({"tasks", "T", "files"}));
    // Empty team, id and version are left out just as unset ones are. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(artifactFile("a/b.md", "", "", "").query(), (Query{{"name", "a/b.md"}}));
    EXPECT_EQ(artifactFile("a/b.md").query(), (Query{{"name", "a/b.md"}}));
    // An artifact id takes the place of the name in the query; without one, the name is sent. Team
    // and version go along in both cases.
    EXPECT_EQ(artifactFile("a/b.md", "tm", "id", "v").query(), (Query{{"team", "tm"}, {"artifactId", "id"}, {"version", "v"}}));
    EXPECT_EQ(artifactFile("a/b.md", "tm", std::nullopt, "v").query(), (Query{{"team", "tm"}, {"name", "a/b.md"}, {"version", "v"}}));

    // Once a project is set, the path runs through it, and id, version and name drop out of the
    // query.
    WorkspaceFile inProject = artifactFile("b.md", "tm", "id", "v");
    inProject.project = QString();  // present even when empty
    EXPECT_EQ(inProject.path(), QStringList({"projects", "", "tasks", "T", "artifact"}));
    EXPECT_EQ(inProject.query(), (Query{{"team", "tm"}}));
    inProject.declaredPath = QStringLiteral("shared/projects/P/b.md");
    EXPECT_EQ(inProject.query(), (Query{{"team", "tm"}, {"path", "shared/projects/P/b.md"}}));
    // For a result the declared path is not sent, though it is still set.
    inProject.isResult = true;
    EXPECT_EQ(inProject.query(), (Query{{"team", "tm"}}));
    inProject.project = QStringLiteral("P");
    EXPECT_EQ(inProject.path(), QStringList({"projects", "P", "tasks", "T", "artifact"}));
}

TEST(WorkspaceFile, IdentityIsTheWholeValue)
{
    // Each variant below differs from base in one field. Setting an optional to an empty string
    // counts as a difference from leaving it unset, and "T" as a personal source is not "T" as a
    // task.
    const WorkspaceFile base = artifactFile("a.md", "tm");
    WorkspaceFile result = base;
    result.isResult = true;
    const WorkspaceFile sized("a.md", base.source, 1);
    WorkspaceFile declared = base;
    declared.declaredPath = QString();
    WorkspaceFile projected = base;
    projected.project = QString();
    const WorkspaceFile otherSource("a.md", WorkspaceFile::PersonalSource{"T", {}}, std::nullopt);
    const WorkspaceFile otherTeam = artifactFile("a.md", "");
    const QList<WorkspaceFile> all{base, result, sized, declared, projected, otherSource, otherTeam};
    QSet<WorkspaceFile> set;
    for (const WorkspaceFile& file : all) {
        // A count of one shows that the file equals itself and none of the others.
        EXPECT_EQ(all.count(file), 1);
        set.insert(file);
    }
    EXPECT_EQ(set.size(), all.size());
    // A file built anew from the same values has to hash alike, or the set could not find it.
    EXPECT_EQ(qHash(base), qHash(artifactFile("a.md", "tm")));
    EXPECT_TRUE(set.contains(artifactFile("a.md", "tm")));
}

TEST(FilePage, PersonalFilesFromListedPaths)
{
    const auto item = [](const QString& path) { return FilePage::Item{path, 7}; };
    // A listed path has to begin with "files/" in exactly this case, and each part after it has to
    // be a safe name. "files" and "files/" leave no file name.
    const QString rejected[] = {"files", "files/", "docs/a.txt", "files//a.txt", "files/x/../a.txt", "/files/a.txt",
                                "Files/a.txt", "files/a\\b.txt", "files/./a.txt", ""};
    for (const QString& path : rejected)
        EXPECT_FALSE(item(path).file("@o:hs")) << path.toStdString();

    const auto top = item("files/a.txt").file("@o:hs");
    ASSERT_TRUE(top);
    // The listed size, 7, is carried into the file.
    EXPECT_EQ(*top, WorkspaceFile("a.txt", WorkspaceFile::PersonalSource{"@o:hs", {}}, 7));
    const auto nested = item("files/x/y/a.txt").file("@o:hs");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->source, WorkspaceFile::Source(WorkspaceFile::PersonalSource{"@o:hs", {"x", "y"}}));
    EXPECT_EQ(nested->name, QStringLiteral("a.txt"));
    EXPECT_EQ(nested->path(), QStringList({"humans", "@o:hs", "files", "x", "y", "a.txt"}));
}

TEST(FilePage, Decoding)
{
    using P = FilePage;
    // Each field is declared as required, or as optional with a function that tells whether the
    // decoded value has it.
    NBTest::expectStrictFields<P>(R"({"entries": [], "nextKey": "k"})",
                                  {requiredField<P>("entries"),
                                   optionalField<P>("nextKey", [](const P& p) { return p.nextKey.has_value(); })});
    using I = FilePage::Item;
    NBTest::expectStrictFields<I>(R"({"path": "files/a", "size": 3})",
                                  {requiredField<I>("path"), optionalField<I>("size", [](const I& i) { return i.size.has_value(); })});
    // One bad entry fails the whole page instead of being dropped, and a size with a fraction is
    // an error here, not an unset size.
    EXPECT_THROW(Decoding::decode<FilePage>(NBTest::json(R"({"entries": [{"path": "a"}, {"size": 1}]})")), DecodeError);
    EXPECT_THROW(Decoding::decode<FilePage>(NBTest::json(R"({"entries": [{"path": "a", "size": 1.5}]})")), DecodeError);

    using D = Directory;
    NBTest::expectStrictFields<D>(R"({"entries": []})",
                                  {optionalField<D>("entries", [](const D& d) { return d.entries.has_value(); })});
    using E = Directory::Entry;
    NBTest::expectStrictFields<E>(
        R"({"name": "n", "type": "file", "size": 1, "updatedAt": "2026-01-01"})",
        {requiredField<E>("name"), requiredField<E>("type"),
         optionalField<E>("size", [](const E& e) { return e.size.has_value(); }),
         optionalField<E>("updatedAt", [](const E& e) { return e.updatedAt.has_value(); })});
    const Directory directory = Decoding::decode<Directory>(NBTest::json(R"({"entries": [{"name": "n", "type": "dir"}]})"));
    EXPECT_EQ(directory.entries->first().id(), QStringLiteral("n"));
}
