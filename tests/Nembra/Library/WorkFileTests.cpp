/*
 * Checks how a work file's source and path decide its identity, labels, copy destination and the
 * answers it accepts after a copy, along with folder navigation state and the multipart upload
 * body. Most tests walk a table of rows and name the failing row through a trace or a streamed
 * path. Copying is covered in two steps: copyTarget works out where the copy goes, then
 * confirmCopy compares the answer with such a target. Refusals in both steps arrive as exceptions,
 * which one helper turns into a bool.
 */
#include "Nembra/Workspace/FileLocation.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/Multipart.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using Nembra::WorkFile;

namespace {

// Written in lower case, so the toUpper() row in the display name test covers the other letter
// case.
const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// The team id and the title reappear in origin(), which gives "alpha / 写报告 / out/r.csv" for an
// output of this task.
Nembra::WorkItemRecord plainTask()
{
    return Nembra::WorkItemRecord(NBTest::jsonObject(
        R"({"task_id": "t1", "team_id": "alpha", "project_id": "p", "title": "写报告", "created_at": "2024-01-01"})"));
}

// A size of 0 makes detail() leave the size out: "Makefile" reads "文件" at 0 and "文件 · 1 字节" at 1.
WorkFile personal(const QString& path, qint64 size = 0)
{
    return WorkFile{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = path, .size = size};
}

// The artifact is JSON text, so a row can vary a single flag such as "sensitive". The fixed size
// of 12 is what the expected details show as "12 字节".
WorkFile output(const char* artifact, const QString& path = QStringLiteral("out/r.csv"))
{
    return WorkFile{.source = WorkFile::Task{plainTask(), NBTest::jsonObject(artifact)}, .path = path, .size = 12};
}

// True only for an APIError of kind InvalidResponse. Another kind gives false, and an unrelated
// exception type passes through and fails the calling test.
bool refused(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const NBCore::APIError& error) {
        return error.kind() == NBCore::APIError::Kind::InvalidResponse;
    }
    // Reached when the operation returned normally, which counts as not refused.
    return false;
}

TEST(WorkFileTest, IdsNamesAndParentDirectories)
{
    struct Case {
        WorkFile file;
        const char* id;
        const char* name;
        const char* parent;
    };
    const Nembra::WorkItemRecord task(NBTest::jsonObject(R"({"task_id": "t1", "team_id": "alpha", "project_id": "p"})"));
    // The id starts with what the source contributes: "personal" and the owner, "team" and the
    // team, or the task's team, project, task, artifact and version. A media id is the URI alone.
    // For the folder "docs/drafts/" the trailing slash stays in the id, but the name is "drafts"
    // and the parent "docs/".
    const QList<Case> cases{
        {{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QStringLiteral("聊天附件/报告.pdf")},
         "personal/Me/聊天附件/报告.pdf", "报告.pdf", "聊天附件/"},
        {{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("top.txt")}, "team/beta/top.txt", "top.txt", ""},
        {{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("docs/drafts/"), .directory = true},
         "team/beta/docs/drafts/", "drafts", "docs/"},
        {{.source = WorkFile::Task{task, NBTest::jsonObject(R"({"artifactId": "a7", "version": "3"})")}, .path = QStringLiteral("out/result.csv")},
         "alpha/p/t1/a7/3/out/result.csv", "result.csv", "out/"},
        {{.source = WorkFile::Media{QStringLiteral("mxc://hs/abc")}, .path = QStringLiteral("photo.png")}, "mxc://hs/abc", "photo.png", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.file.id(), QString::fromUtf8(c.id));
        EXPECT_EQ(c.file.name(), QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(c.file.parentDirectory(), QString::fromUtf8(c.parent)) << c.id;
    }
    // These indexes refer to the output row and the first personal row, so they must follow if
    // rows are inserted or reordered.
    EXPECT_TRUE(cases.at(3).file.task().has_value());
    EXPECT_FALSE(cases.at(0).file.task().has_value());
}

TEST(FileLocationTest, SwitchingTeamsAndEnteringFoldersKeepTheOtherTeamsFolders)
{
    Nembra::FileLocation location;
    // No team has been chosen yet, so this folder is remembered under the empty team name.
    // Switching back to that name at the end brings it up again.
    location.enter(QStringLiteral("mine/"));
    location.switchTeam(QStringLiteral("alpha"));
    EXPECT_EQ(location.prefix(), QString());
    location.enter(QStringLiteral("docs/"));
    // Everything set from here on gives the next enter() and switchTeam() something to clear or to
    // keep.
    location.expanded = {QStringLiteral("docs/a/")};
    location.search = QStringLiteral("找");
    location.category = QStringLiteral("image");
    location.project = QStringLiteral("alpha/p");
    location.task = QStringLiteral("t1");
    location.selected = QStringLiteral("team/alpha/docs/x");

    // The argument is the whole prefix, not a step relative to the current folder: from "docs/"
    // the subfolder is entered as "docs/b/".
    location.enter(QStringLiteral("docs/b/"));
    EXPECT_EQ(location.prefix(), QStringLiteral("docs/b/"));
    EXPECT_TRUE(location.expanded.isEmpty());
    EXPECT_TRUE(location.search.isEmpty());
    EXPECT_TRUE(location.category.isEmpty());
    EXPECT_FALSE(location.selected.has_value());
    // Entering a folder keeps the output filters; switching the team clears them.
    EXPECT_EQ(location.project, QStringLiteral("alpha/p"));
    location.switchTeam(QString());
    EXPECT_TRUE(location.project.isEmpty());
    EXPECT_TRUE(location.task.isEmpty());
    EXPECT_EQ(location.prefix(), QStringLiteral("mine/"));
    // The folder of the team just left must stay recorded after the switch.
    EXPECT_EQ(location.directories.value(QStringLiteral("alpha")), QStringLiteral("docs/b/"));
}

TEST(WorkFileTest, TypesCategoriesIconsDetailsOriginsCopyFoldersAndSensitivity)
{
    struct Case {
        const char* what;
        WorkFile file;
        const char* type;
        const char* category;
        const char* icon;
        const char* detail;
        const char* origin;
        const char* copyFolder;
        bool sensitive;
    };
    const WorkFile folder{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("docs/sub/"), .directory = true};
    const WorkFile media{.source = WorkFile::Media{QStringLiteral("mxc://hs/abc")}, .path = QStringLiteral("photo.JPG"), .size = 2000};
    // The type is what follows the last dot, in lower case, so "archive.tar.gz" gives "gz". A dot
    // that opens the name does not count, which leaves ".env" without a type.
    const Case cases[] = {
        {"upper-case pdf", personal(QStringLiteral("报告.PDF"), 1500), "pdf", "文档", "doc.richtext", "PDF · 1.5 kB",
         "个人文件 / 报告.PDF", "", false},
        {"no extension", personal(QStringLiteral("Makefile")), "", "其他", "doc.text", "文件", "个人文件 / Makefile", "", false},
        {"no extension with a size", personal(QStringLiteral("Makefile"), 1), "", "其他", "doc.text", "文件 · 1 字节",
         "个人文件 / Makefile", "", false},
        {"a hidden name", personal(QStringLiteral("a/.env")), "", "其他", "doc.text", "文件", "个人文件 / a/.env", "", false},
        {"two dots", personal(QStringLiteral("archive.tar.gz")), "gz", "其他", "doc.text", "GZ", "个人文件 / archive.tar.gz", "", false},
        {"a folder row", folder, "", "其他", "folder", "文件", "beta / docs/sub/", "", false},
        {"an image attachment", media, "jpg", "图片", "photo", "JPG · 2.0 kB", "会话附件", "聊天附件/", false},
        {"data", personal(QStringLiteral("任务文件/x.csv")), "csv", "数据", "tablecells", "CSV", "个人文件 / 任务文件/x.csv",
         "任务文件/", false},
        {"code", personal(QStringLiteral("聊天附件/a/x.py")), "py", "代码", "chevron.left.forwardslash.chevron.right", "PY",
         "个人文件 / 聊天附件/a/x.py", "", false},
        {"a sensitive output", output(R"({"sensitive": true})"), "csv", "数据", "tablecells", "CSV · 12 字节",
         "alpha / 写报告 / out/r.csv", "任务文件/", true},
        {"sensitive as text", output(R"({"sensitive": "true"})"), "csv", "数据", "tablecells", "CSV · 12 字节",
         "alpha / 写报告 / out/r.csv", "任务文件/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.file.type(), QString::fromUtf8(c.type));
        EXPECT_EQ(c.file.category(), QString::fromUtf8(c.category));
        EXPECT_EQ(c.file.icon(), QString::fromUtf8(c.icon));
        EXPECT_EQ(c.file.detail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(c.file.origin(), QString::fromUtf8(c.origin));
        // Attachments go to the chat folder and outputs to the task folder. A personal file keeps
        // its copy folder only when it lies directly in it: "任务文件/x.csv" does, "聊天附件/a/x.py" does
        // not.
        EXPECT_EQ(c.file.copyDirectory(), QString::fromUtf8(c.copyFolder));
        // Only a JSON true marks an output as sensitive; the text "true" does not.
        EXPECT_EQ(c.file.sensitive(), c.sensitive);
    }
    // The path is not part of a media file's identity.
    WorkFile renamed = media;
    renamed.path = QStringLiteral("other.png");
    EXPECT_EQ(renamed.id(), media.id());
}

TEST(WorkFileTest, TheDisplayNameHidesTheUUIDOfACopyDirectlyInACopyFolder)
{
    struct Case {
        QString path;
        QString shown;
    };
    // Upper-casing this changes the extension too, so that row expects "报告.PDF".
    const QString copy = uuid + QStringLiteral("-报告.pdf");
    // The UUID is hidden only if the copy folder is the direct parent and the prefix has the exact
    // form. A "g" as the last digit or a brace in place of the first leaves the name whole.
    const Case cases[] = {
        {QStringLiteral("聊天附件/") + copy, QStringLiteral("报告.pdf")},
        {QStringLiteral("任务文件/") + copy.toUpper(), QStringLiteral("报告.PDF")},
        {QStringLiteral("其他/") + copy, copy},
        {QStringLiteral("聊天附件/deeper/") + copy, copy},
        {copy, copy},
        // Exactly the UUID and "-": nothing would be left to show.
        {QStringLiteral("聊天附件/") + uuid + u'-', uuid + u'-'},
        {QStringLiteral("聊天附件/") + QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950g-x.txt"),
         QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950g-x.txt")},
        {QStringLiteral("聊天附件/") + QStringLiteral("{f8fad5b-d9cb-469f-a165-70867728950e}-x.txt"),
         QStringLiteral("{f8fad5b-d9cb-469f-a165-70867728950e}-x.txt")},
        // The rest counts user-perceived characters: one flag is enough.
        {QStringLiteral("聊天附件/") + uuid + QStringLiteral("-🇨🇳"), QStringLiteral("🇨🇳")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(personal(c.path).displayName(), c.shown) << c.path.toStdString();
}

TEST(WorkFileTest, ThePreviewLimitAdmitsExactly32MiB)
{
    // 32 × 1024 × 1024 is 33554432. The limit itself still previews, and one byte more does not.
    EXPECT_EQ(WorkFile::previewLimit, 33554432);
    EXPECT_FALSE(personal(QStringLiteral("a"), 33554432).tooLargeToPreview());
    EXPECT_TRUE(personal(QStringLiteral("a"), 33554433).tooLargeToPreview());
}

TEST(WorkFileTest, SafePathSplitsOnlyCleanRelativePaths)
{
    struct Case {
        QString path;
        // A refused path gives no list at all, which keeps it distinct from an empty list.
        std::optional<QStringList> pieces;
    };
    // No piece between slashes may be empty, "." or "..", so a leading, trailing or doubled slash
    // refuses the path, while "..." is an ordinary name. A backslash or a NUL refuses it as well.
    const Case cases[] = {
        {QStringLiteral("a"), QStringList{QStringLiteral("a")}},
        {QStringLiteral("a/b"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("..."), QStringList{QStringLiteral("...")}},
        {QStringLiteral("with space/名字"), QStringList{QStringLiteral("with space"), QStringLiteral("名字")}},
        {QString(), std::nullopt},
        {QStringLiteral("/a"), std::nullopt},
        {QStringLiteral("a/"), std::nullopt},
        {QStringLiteral("a//b"), std::nullopt},
        {QStringLiteral("a/./b"), std::nullopt},
        {QStringLiteral("a/../b"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("a\\b"), std::nullopt},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkFile::safePath(c.path), c.pieces) << c.path.toStdString();
}

TEST(WorkFileTest, CopyTargetsCleanTheNameAndPlaceThePrefix)
{
    struct Case {
        const char* what;
        WorkFile file;
        // An empty team asks for a personal copy.
        QString team;
        // The path, or none for a refusal.
        std::optional<QString> path;
        // Selects which source type is read below; std::get throws if the target holds the other
        // one.
        bool toTeam;
    };
    const QString prefix = QStringLiteral("P");
    const WorkFile attachment{.source = WorkFile::Media{QStringLiteral("mxc://hs/abc")}, .path = QStringLiteral("x:y?.txt")};
    // The copy drops "docs/", and the quote and the newline each become an underscore, giving
    // "a_b_c.txt".
    const WorkFile teamFile{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("docs/a\"b\nc.txt")};
    // Personal copies get the prefix in a copy folder as well as at the top level. Team copies get
    // it only at the top level; in a copy folder they keep the plain name, and a UUID from an
    // earlier copy is removed first, so "r.txt" remains.
    const Case cases[] = {
        {"personal copy of an output", output("{}", QStringLiteral("out/r.csv")), QString(),
         QStringLiteral("任务文件/P-r.csv"), false},
        {"personal copy of a team file", teamFile, QString(), QStringLiteral("P-a_b_c.txt"), false},
        {"team copy of an attachment", attachment, QStringLiteral("beta"), QStringLiteral("聊天附件/x_y_.txt"), true},
        {"team copy of a team file", teamFile, QStringLiteral("gamma"), QStringLiteral("P-a_b_c.txt"), true},
        {"team copy of a saved copy", personal(QStringLiteral("任务文件/") + uuid + QStringLiteral("-r.txt")),
         QStringLiteral("beta"), QStringLiteral("任务文件/r.txt"), true},
        {"a tab and DEL", personal(QStringLiteral("a\tb\x7f.txt")), QString(), QStringLiteral("P-a_b_.txt"), false},
        {"a dot-dot name", personal(QStringLiteral("x/..")), QString(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.path) {
            EXPECT_TRUE(refused([&] { c.file.copyTarget(QStringLiteral("Me"), c.team, prefix); }));
            continue;
        }
        const WorkFile target = c.file.copyTarget(QStringLiteral("Me"), c.team, prefix);
        EXPECT_EQ(target.path, *c.path);
        EXPECT_EQ(target.size, c.file.size);
        EXPECT_TRUE(target.date.isEmpty());
        EXPECT_FALSE(target.directory);
        if (c.toTeam)
            EXPECT_EQ(std::get<WorkFile::Team>(target.source).team, c.team);
        else
            EXPECT_EQ(std::get<WorkFile::Personal>(target.source).owner, QStringLiteral("Me"));
    }
    // The owner must be a single clean path piece, so these are refused even though the file name
    // is fine.
    for (const QString& owner : {QString(), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_TRUE(refused([&] { personal(QStringLiteral("a.txt")).copyTarget(owner, QString(), prefix); }));
}

TEST(WorkFileTest, CopyAnswersMustConfirmWhatWasStored)
{
    struct Case {
        const char* what;
        WorkFile target;
        const char* answer;
        // The confirmed path, or none for a refusal.
        std::optional<QString> path;
    };
    const WorkFile top{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("P-r.txt")};
    // For a target in a copy folder the answer must name a key with a UUID before the file name,
    // and the plain name is refused. At the top level the key must equal the target path.
    const WorkFile chat{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("聊天附件/r.txt")};
    const QString stored = QStringLiteral("聊天附件/") + uuid + QStringLiteral("-r.txt");
    // The table row keeps a bare pointer into this array, so it needs a named variable that
    // outlives the loop.
    const QByteArray storedAnswer = QStringLiteral(R"({"key": "%1"})").arg(stored).toUtf8();
    // A personal answer must start with "files/", which is cut from the confirmed path, and must
    // give the size as a number equal to the expected one. Team answers are accepted without a
    // size. A media target is refused even when the key matches its path.
    const Case cases[] = {
        {"personal", personal(QStringLiteral("P-r.txt")), R"({"path": "files/P-r.txt", "size": 5})", QStringLiteral("P-r.txt")},
        {"personal size as text", personal(QStringLiteral("P-r.txt")), R"({"path": "files/P-r.txt", "size": "5"})", std::nullopt},
        {"personal other size", personal(QStringLiteral("P-r.txt")), R"({"path": "files/P-r.txt", "size": 4})", std::nullopt},
        {"personal without files/", personal(QStringLiteral("P-r.txt")), R"({"path": "P-r.txt", "size": 5})", std::nullopt},
        {"team top level", top, R"({"key": "P-r.txt"})", QStringLiteral("P-r.txt")},
        {"team top level renamed", top, R"({"key": "Q-r.txt"})", std::nullopt},
        {"team copy folder with a UUID", chat, storedAnswer.constData(), stored},
        {"team copy folder under the plain name", chat, R"({"key": "聊天附件/r.txt"})", std::nullopt},
        {"team copy folder elsewhere", chat, R"({"key": "other/r.txt"})", std::nullopt},
        {"team unsafe key", top, R"({"key": "../P-r.txt"})", std::nullopt},
        {"media", WorkFile{.source = WorkFile::Media{QStringLiteral("mxc://a/b")}, .path = QStringLiteral("r.txt")},
         R"({"key": "r.txt"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NBCore::JSONObject answer = NBTest::jsonObject(c.answer);
        if (!c.path) {
            EXPECT_TRUE(refused([&] { c.target.confirmCopy(answer, 5); }));
            continue;
        }
        const WorkFile confirmed = c.target.confirmCopy(answer, 5);
        EXPECT_EQ(confirmed.path, *c.path);
        // The targets here have size 0, so the 5 comes from the argument.
        EXPECT_EQ(confirmed.size, 5);
        // The first two id sections, such as "team/beta", show that the source is unchanged even
        // where the stored name differs.
        EXPECT_EQ(confirmed.id().section(u'/', 0, 1), c.target.id().section(u'/', 0, 1));
    }
}

TEST(WorkFileTest, TheMultipartBodyIsTheGoldenOne)
{
    // The fixed boundary makes the body reproducible, so it can be compared byte for byte with the
    // stored file.
    const QByteArray body = NBCore::multipartFile("B0UND", QStringLiteral("report.txt"),
                                                  QStringLiteral("application/octet-stream"), "hello");
    EXPECT_EQ(body, NBTest::readFile(NBTest::testDataPath(QStringLiteral("library/multipart-copy.bin"))));
    const QByteArray empty = NBCore::multipartFile("B0UND", QStringLiteral("e"), QStringLiteral("application/octet-stream"), {});
    // With empty content three line breaks meet: the end of the header line, the blank line after
    // the headers, and the one that belongs to the closing boundary.
    EXPECT_TRUE(empty.contains("octet-stream\r\n\r\n\r\n--B0UND--\r\n"));
}

} // namespace
