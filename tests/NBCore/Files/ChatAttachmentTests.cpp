/*
 * Checks how a chat message is read as a file. Messages are built from a body and a JSON content,
 * and four functions are asked about them: attachment gives the file with its name, source and
 * size, captionOrText the text left to show, imageURI the address of a picture, and delivery the
 * task output that a file stands for. The name found by attachment matters to the caption too,
 * since a body that repeats it is dropped. The tests share the message helper and keep no state
 * between them.
 */
#include "NBCore/Files/ChatAttachment.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

// The content has to be the text of a JSON object. The id and the sender are fixed, and the checks
// below don't depend on them.
ChatMessage message(const char* body, const char* content)
{
    return ChatMessage({.id = "$m", .sender = "@a:hs", .body = QString::fromUtf8(body), .content = NBTest::jsonObject(content)});
}

} // namespace

TEST(ChatAttachment, FileNameAndSource)
{
    struct Case {
        const char* body;
        const char* content;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"report.pdf", R"({"msgtype": "m.file", "url": "https://hs/report.pdf"})", std::nullopt},
        {"report.pdf", R"({"msgtype": "m.file", "filename": "report.pdf"})", std::nullopt},
        {"report.pdf", R"({"msgtype": "m.file", "url": "MXC://hs/m"})", std::nullopt},
        {"report.pdf", R"({"msgtype": "m.file", "url": 5})", std::nullopt},
        {"body.txt", R"({"url": "mxc://hs/m", "filename": "f.txt", "dir.iruzud.task_artifact": {"name": "a.txt"}})", "f.txt"},
        {"body.txt", R"({"url": "mxc://hs/m", "filename": 3, "dir.iruzud.task_artifact": {"name": "a.txt"}})", "a.txt"},
        {"body.txt", R"({"url": "mxc://hs/m", "dir.iruzud.task_artifact": {"name": 1}})", "body.txt"},
        {"body.txt", R"({"url": "mxc://hs/m", "dir.iruzud.task_artifact": "a.txt"})", "body.txt"},
        {"body.txt", R"({"url": "mxc://hs/m", "dir.iruzud.task_artifact": {"name": "out/a.txt"}})", "附件"},
        {"", R"({"url": "mxc://hs/m"})", "附件"},
        {"x", R"({"url": "mxc://hs/m", "filename": ""})", "附件"},
        {"x", R"({"url": "mxc://hs/m", "filename": ".."})", "附件"},
        {"x", R"({"url": "mxc://hs/m", "filename": "a\\b"})", "附件"},
        {"x", R"({"url": "mxc://hs/m", "filename": "a\u0000b"})", "附件"},
        {"x", R"({"url": "mxc://hs/m", "filename": "..."})", "..."},
    };
    for (const Case& c : cases) {
        const std::optional<WorkspaceFile> file = attachment(message(c.body, c.content));
        // Stops the test unless both sides are set or both are empty, so that the check of file
        // below also covers reading *c.name.
        ASSERT_EQ(file.has_value(), c.name.has_value()) << c.content;
        if (!file)
            continue;
        EXPECT_EQ(file->name, *c.name) << c.content;
        EXPECT_EQ(file->source, WorkspaceFile::Source(WorkspaceFile::MatrixSource{"mxc://hs/m"}));
        // The fields that place a file in a project or mark it as a result stay unset for a file
        // from chat.
        EXPECT_FALSE(file->project || file->declaredPath || file->isResult);
    }
}

TEST(ChatAttachment, Size)
{
    struct Case {
        const char* info;
        std::optional<qint64> size;
    };
    // A size counts if it is a JSON number with a whole value that fits qint64; otherwise the file
    // is still found, without a size. Zero and negative numbers pass through unchanged.
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and so the last value
    // that still fits.
    const Case cases[] = {
        {R"({"size": 2048})", 2048},
        {R"({"size": 2048.5})", std::nullopt},
        {R"({"size": "2048"})", std::nullopt},
        {R"({"size": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(7)", std::nullopt},
        {R"({"size": 0})", 0},
        {R"({"size": -1})", -1},
        {R"({"size": -9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"size": 9223372036854775807})", std::nullopt},  // rounds to 2^63 as a double
        {R"({"size": 9223372036854774784})", Q_INT64_C(9223372036854774784)},
        {R"({"size": 1e300})", std::nullopt},
    };
    for (const Case& c : cases) {
        // The info is spliced in as raw JSON, so a row can also give something that is no object,
        // such as 7.
        const QByteArray content = QByteArray(R"({"url": "mxc://hs/m", "filename": "report.pdf", "info": )") + c.info + "}";
        const std::optional<WorkspaceFile> file = attachment(message("report.pdf", content.constData()));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->name, QStringLiteral("report.pdf"));
        EXPECT_EQ(file->size, c.size) << c.info;
    }
}

TEST(ChatAttachment, CaptionAndImage)
{
    // A body equal to the file name says nothing new and gives an empty caption. Without an
    // attachment the body is the message itself and stays, even when it reads like a file name.
    EXPECT_EQ(captionOrText(message("shot.png", R"({"msgtype": "m.image", "url": "mxc://hs/i", "filename": "shot.png"})")),
              QString());
    EXPECT_EQ(captionOrText(message("看这张图", R"({"msgtype": "m.image", "url": "mxc://hs/i", "filename": "shot.png"})")),
              QStringLiteral("看这张图"));
    EXPECT_EQ(captionOrText(message("shot.png", R"({"msgtype": "m.text"})")), QStringLiteral("shot.png"));
    // The name is compared after "附件" replaced it.
    EXPECT_EQ(captionOrText(message("a/b", R"({"msgtype": "m.file", "url": "mxc://hs/f"})")), QStringLiteral("a/b"));
    // The empty filename has become "附件", which equals the body, so no caption is left.
    EXPECT_EQ(captionOrText(message("附件", R"({"msgtype": "m.file", "url": "mxc://hs/f", "filename": ""})")), QString());

    // Both the m.image type and an mxc url are needed; a name that ends in .png does not make an
    // m.file message a picture.
    EXPECT_EQ(imageURI(message("", R"({"msgtype": "m.image", "url": "mxc://hs/i"})")), QStringLiteral("mxc://hs/i"));
    EXPECT_FALSE(imageURI(message("", R"({"msgtype": "m.file", "url": "mxc://hs/i", "filename": "i.png"})")));
    EXPECT_FALSE(imageURI(message("", R"({"msgtype": "m.image", "url": "https://hs/i.png"})")));
    EXPECT_FALSE(imageURI(message("", R"({"url": "mxc://hs/i"})")));
}

TEST(ChatAttachment, TaskDeliveries)
{
    // The artifact name may be a path: its last part, final.md, has to equal the filename, and the
    // delivery keeps the whole docs/final.md.
    const char* delivered = R"({"msgtype": "m.file", "url": "mxc://hs/f", "filename": "final.md",
        "dir.iruzud.task_artifact": {"kind": "output", "taskId": "T", "name": "docs/final.md"}})";
    EXPECT_EQ(delivery(message("x", delivered)), (TaskDelivery{"T", "docs/final.md"}));
    // A body that repeats the delivered path is no caption.
    EXPECT_EQ(captionOrText(message("docs/final.md", delivered)), QString());
    EXPECT_EQ(captionOrText(message("请查收", delivered)), QStringLiteral("请查收"));

    // Each row breaks one condition: the type is an image, the kind is input, the task id is
    // empty, the last part of the name differs from the filename, the name ends in a slash, or the
    // url is absent. The order counts, because the row at index 3 is used again below.
    const char* notDelivered[] = {
        R"({"msgtype": "m.image", "url": "mxc://hs/f", "filename": "final.md",
            "dir.iruzud.task_artifact": {"kind": "output", "taskId": "T", "name": "final.md"}})",
        R"({"msgtype": "m.file", "url": "mxc://hs/f", "filename": "final.md",
            "dir.iruzud.task_artifact": {"kind": "input", "taskId": "T", "name": "final.md"}})",
        R"({"msgtype": "m.file", "url": "mxc://hs/f", "filename": "final.md",
            "dir.iruzud.task_artifact": {"kind": "output", "taskId": "", "name": "final.md"}})",
        R"({"msgtype": "m.file", "url": "mxc://hs/f", "filename": "final.md",
            "dir.iruzud.task_artifact": {"kind": "output", "taskId": "T", "name": "docs/other.md"}})",
        R"({"msgtype": "m.file", "url": "mxc://hs/f", "filename": "final.md",
            "dir.iruzud.task_artifact": {"kind": "output", "taskId": "T", "name": "final.md/"}})",
        R"({"msgtype": "m.file", "filename": "final.md",
            "dir.iruzud.task_artifact": {"kind": "output", "taskId": "T", "name": "final.md"}})",
    };
    for (const char* content : notDelivered) {
        EXPECT_FALSE(delivery(message("final.md", content))) << content;
    }
    // Without a path that matches, a body repeating the output path stays.
    EXPECT_EQ(captionOrText(message("docs/other.md", notDelivered[3])), QStringLiteral("docs/other.md"));
}
