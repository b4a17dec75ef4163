/*
 * Checks which viewer a previewed file gets, what text or notice it shows, and how a slide deck
 * counts and labels PDF pages. The preview tests serve bytes from a fixture server, read them
 * through FilePreview, hand the finished preview to PreviewContent and look at it once its kind
 * has left "decoding". The deck test needs no server: it writes PDFs into a temporary folder and
 * points a SlideDeck at them. Both kinds of test need the application object to exist first.
 */
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "FixtureDeployment/DemoPreviews.h"
#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/Views/PreviewContent.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;

namespace {

// The application exists before the fixture's members.
struct ApplicationFirst {
    // Base classes are constructed in the order they are listed, so PreviewChoice must name this
    // base before SyncFixture.
    ApplicationFirst() { NBAppTest::ensureApplication(); }
};

QByteArray png()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QByteArray encryptedPDF()
{
    // A minimal document whose trailer names an encryption dictionary: it cannot be read without it.
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
           "4 0 obj<</Filter/Standard/V 2/R 3/Length 128/O(0123456789abcdef0123456789abcdef)/U(0123456789abcdef0123456789abcdef)/P -4>>endobj\n"
           "trailer<</Root 1 0 R/Encrypt 4 0 R/ID[<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]>>\n%%EOF\n";
}

// This parses as a document, but its page tree holds no pages. The table below expects the same
// notice for it as for bytes that are no PDF at all.
QByteArray zeroPagePDF()
{
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

class PreviewChoice : public ::testing::Test, protected ApplicationFirst, protected NBTest::SyncFixture {
protected:
    PreviewChoice() : workspace(signedIn(account(), false)) {}

    // The content of a personal file of that name holding the bytes, once read.
    struct Shown {
        // Declared before the content, so it is destroyed after it: the content was given a bare
        // pointer to this preview.
        std::unique_ptr<FilePreview> preview;
        std::unique_ptr<PreviewContent> content;
    };
    // The reply is registered before the read starts, and the content gets the preview only after
    // loading has ended. Two waits are needed because reading and decoding end separately.
    Shown show(const QString& name, const QByteArray& bytes, bool imageMessage = false)
    {
        server.reply("GET", "/api/v1/humans/Alice/files/" + name.toUtf8(), Reply::text(200, bytes));
        Shown shown;
        WorkFile file{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = name, .size = bytes.size()};
        file.imageMessage = imageMessage;
        shown.preview = std::make_unique<FilePreview>(workspace.get(), file);
        shown.preview->start();
        EXPECT_TRUE(NBTest::waitUntil([&] { return !shown.preview->loading(); }));
        shown.content = std::make_unique<PreviewContent>();
        shown.content->setPreview(shown.preview.get());
        // The bytes are decoded on the pool.
        EXPECT_TRUE(NBTest::waitUntil([&] { return shown.content->kind() != QStringLiteral("decoding"); }));
        // Moving the struct moves the owning pointers and not the objects, so the pointer given to
        // setPreview stays valid.
        return shown;
    }

    // The previews hold this workspace by bare pointer. As a fixture member it outlives every
    // Shown local to a test body.
    std::unique_ptr<Workspace> workspace;
};

TEST_F(PreviewChoice, EachFileGetsItsViewer)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* kind;
        // Rows that name no notice expect an empty title.
        QString notice = QString();
    };
    // The length is passed because the constructor would otherwise stop at the zero byte and leave
    // just "a".
    QByteArray nul("a\0b", 3);
    // The name alone does not decide. Plain words named .png fall back to text, while a .pdf that
    // is no PDF stays a notice. Text is shown up to 2000000 bytes and refused at 2000001; a zero
    // byte or invalid UTF-8, such as the lone byte e9, is refused too. An SVG that refers to a
    // local file is shown as its source.
    const Case cases[] = {
        {"REPORT.PDF", NBFixture::samplePDF(2), "pdf"},
        {"locked.pdf", encryptedPDF(), "notice", PreviewContent::unreadablePDF},
        {"empty.pdf", zeroPagePDF(), "notice", PreviewContent::unreadablePDF},
        {"text.pdf", "not a pdf", "notice", PreviewContent::unreadablePDF},
        {"photo.png", png(), "image"},
        {"words.png", "plain words", "text"},
        {"exact.txt", QByteArray(2000000, 'a'), "text"},
        {"over.txt", QByteArray(2000001, 'a'), "notice", PreviewContent::unsupported},
        {"nul.txt", nul, "notice", PreviewContent::unsupported},
        {"latin.txt", "caf\xe9", "notice", PreviewContent::unsupported},
        {"page.html", "<p>hi</p>", "html"},
        {"notes.md", "# hi", "markdown"},
        {"data.json", R"({"b":1})", "text"},
        {"safe.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)", "image"},
        {"leaky.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><image href="/etc/hostname" width="4" height="4"/></svg>)", "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = show(QString::fromUtf8(c.name), c.bytes);
        EXPECT_EQ(shown.content->kind(), QString::fromUtf8(c.kind));
        EXPECT_EQ(shown.content->noticeTitle(), c.notice);
    }
}

TEST_F(PreviewChoice, TheSourceToggleShowsTheText)
{
    const Shown html = show(QStringLiteral("page.html"), "<p>hi</p>");
    EXPECT_TRUE(html.content->textFile());
    // No wait follows: kind and text must answer for the new mode as soon as setSource returns.
    html.preview->setSource(true);
    EXPECT_EQ(html.content->kind(), QStringLiteral("text"));
    EXPECT_EQ(html.content->text(), QStringLiteral("<p>hi</p>"));
    html.preview->setSource(false);
    EXPECT_EQ(html.content->kind(), QStringLiteral("html"));

    const Shown json = show(QStringLiteral("data.json"), R"({"b":1,"a":"x/y"})");
    // The readable form sorts the keys, indents by two spaces and leaves the slash unescaped;
    // source mode gives back the bytes as received.
    EXPECT_EQ(json.content->text(), QStringLiteral("{\n  \"a\": \"x/y\",\n  \"b\": 1\n}"));
    json.preview->setSource(true);
    EXPECT_EQ(json.content->text(), QStringLiteral(R"({"b":1,"a":"x/y"})"));

    // A JSON document that is one string shows without its quotes, and one that does not parse
    // shows unchanged.
    const Shown string = show(QStringLiteral("string.json"), R"("only text")");
    EXPECT_EQ(string.content->text(), QStringLiteral("only text"));
    const Shown broken = show(QStringLiteral("broken.json"), "{oops");
    EXPECT_EQ(broken.content->text(), QStringLiteral("{oops"));

    const Shown plain = show(QStringLiteral("a.txt"), "same");
    EXPECT_TRUE(plain.content->textFile());
    plain.preview->setSource(true);
    EXPECT_EQ(plain.content->text(), QStringLiteral("same"));
}

} // namespace

#include "Nembra/Slides/Views/SlideDeck.h"

#include <QTemporaryDir>

namespace {

// The count tells three states apart: 0 before a source is set, the number of pages after a good
// one, and -1 after a failure.
TEST(SlideDeckState, CountsPagesAndFailsWhole)
{
    NBAppTest::ensureApplication();
    QTemporaryDir folder;
    // The file is closed when the lambda returns, so its bytes are on disk before setSource reads
    // them.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    Nembra::SlideDeck deck;
    EXPECT_EQ(deck.count(), 0);
    deck.setSource(write(QStringLiteral("deck.pdf"), NBFixture::samplePDF(3)));
    EXPECT_EQ(deck.count(), 3);
    EXPECT_EQ(deck.pageLabel(), QStringLiteral("第 1 / 3 页"));
    // Pages are indexed from 0 and labelled from 1, so index 2 is the third and last page.
    deck.setPage(2);
    EXPECT_EQ(deck.pageLabel(), QStringLiteral("第 3 / 3 页"));
    EXPECT_TRUE(deck.pageText().startsWith(QStringLiteral("年度总结 · 第 3 章"))) << deck.pageText().toStdString();
    // Index 3 is one past the end and leaves the page at 2.
    deck.setPage(3);
    EXPECT_EQ(deck.page(), 2);
    deck.setSource(write(QStringLiteral("broken.pdf"), "not a pdf"));
    EXPECT_EQ(deck.count(), -1);
    EXPECT_EQ(deck.pageText(), QString());
}

} // namespace
