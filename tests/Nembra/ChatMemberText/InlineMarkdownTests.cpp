#include "Nembra/ChatMemberText/InlineMarkdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

using Nembra::TextRun;
using Nembra::TextRuns;
namespace InlineMarkdown = Nembra::InlineMarkdown;

namespace {

void add(TextRuns& runs, TextRun run)
{
    if (run.text.isEmpty())
        return;
    if (!runs.isEmpty() && runs.last().sameFormat(run))
        runs.last().text += run.text;
    else
        runs.append(std::move(run));
}

// The runs cmark-gfm (with strikethrough) reads from one paragraph; an image is its alt text.
TextRuns oracle(const QString& text)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("strikethrough"));
    const QByteArray bytes = text.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    cmark_node* document = cmark_parser_finish(parser);
    TextRuns runs;
    QList<TextRun> formats{TextRun()};
    int image = 0;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        const QString type = QString::fromUtf8(cmark_node_get_type_string(node));
        const bool leaf = type == u"text" || type == u"code";
        if (leaf) {
            TextRun run = formats.last();
            run.text = QString::fromUtf8(cmark_node_get_literal(node));
            run.code = image == 0 && type == u"code";
            add(runs, std::move(run));
            continue;
        }
        if (type == u"document" || type == u"paragraph")
            continue;
        if (event == CMARK_EVENT_EXIT) {
            formats.removeLast();
            image -= type == u"image";
            continue;
        }
        TextRun format = formats.last();
        if (image == 0) {
            format.emphasis |= type == u"emph";
            format.strong |= type == u"strong";
            format.strike |= type == u"strikethrough";
            if (type == u"link")
                format.link = QString::fromUtf8(cmark_node_get_url(node));
        }
        image += type == u"image";
        formats.append(format);
    }
    cmark_iter_free(iter);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return runs;
}

QString describe(const TextRuns& runs)
{
    QString text;
    for (const TextRun& run : runs)
        text += QStringLiteral("{%1%2%3%4%5|%6}")
                    .arg(run.strong ? "B" : "", run.emphasis ? "I" : "", run.strike ? "S" : "", run.code ? "C" : "",
                         run.link.isEmpty() ? QString() : QStringLiteral("→") + run.link, run.text);
    return text;
}

} // namespace

TEST(InlineMarkdown, AgreesWithCmarkOnOneLineTexts)
{
    const char* pieces[] = {"a", "b", " ", "*", "**", "_", "__", "~", "~~", "`", "``", "[", "]", "](u)",
                            "](/x \"t\")", "!", "\\*", "\\", "(", ")", "。", "x_y", "<http://a.b/c>"};
    std::mt19937 random(20261227);
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    int mismatches = 0;
    for (int i = 0; i < 4000; ++i) {
        QString text = QStringLiteral("a");
        for (int n = length(random); n > 0; --n)
            text += QString::fromUtf8(pieces[piece(random)]);
        // A paragraph's trailing spaces and backslash are block matters.
        while (text.endsWith(u' ') || text.endsWith(u'\\'))
            text.chop(1);
        // The strikethrough extension reads a tilde right beside another delimiter run as neither
        // punctuation nor space, unlike CommonMark's rule for ASCII punctuation, which we follow.
        static const QRegularExpression tildeBesideDelimiter(QStringLiteral(R"([*_`]~|~[*_`])"));
        if (text.contains(tildeBesideDelimiter))
            continue;
        const auto ours = InlineMarkdown::parse(text);
        ASSERT_TRUE(ours.has_value()) << text.toStdString();
        const TextRuns expected = oracle(text);
        if (*ours != expected && ++mismatches <= 10)
            ADD_FAILURE() << text.toStdString() << "\n ours:  " << describe(*ours).toStdString()
                          << "\n cmark: " << describe(expected).toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(InlineMarkdown, KeepsWhatBlockParsersWouldChange)
{
    const struct {
        const char* text;
        TextRuns runs;
    } rows[] = {
        {"# 标题\n- 项\n    缩进\n\n> 引用", {TextRun{.text = "# 标题\n- 项\n    缩进\n\n> 引用"}}},
        {"`a\n  b`", {TextRun{.text = "a\n  b", .code = true}}},
        {"&lt; <b>x</b>", {TextRun{.text = "&lt; <b>x</b>"}}},
        {"![图](http://127.0.0.1:1/y)", {TextRun{.text = "图"}}},
        {"*斜* **粗** ~~删~~", {TextRun{.text = "斜", .emphasis = true}, TextRun{.text = " "},
                                TextRun{.text = "粗", .strong = true}, TextRun{.text = " "},
                                TextRun{.text = "删", .strike = true}}},
        {"[任务](#workbench/tasks/K/collaboration?room=!r)",
         {TextRun{.text = "任务", .link = "#workbench/tasks/K/collaboration?room=!r"}}},
        {"<mail@example.org>", {TextRun{.text = "mail@example.org", .link = "mailto:mail@example.org"}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(InlineMarkdown::parse(QString::fromUtf8(row.text)), row.runs) << row.text;
}

TEST(InlineMarkdown, FailsOnlyPastItsBounds)
{
    const struct {
        QString text;
        bool parses;
    } rows[] = {
        {QString(32, u'[') + QStringLiteral("x") + QStringLiteral("](u)").repeated(32), true},
        {QStringLiteral("*").repeated(32) + QStringLiteral("x") + QStringLiteral("*").repeated(32), true},
        {QStringLiteral("*a ").repeated(33) + QStringLiteral("x") + QStringLiteral(" a*").repeated(33), false},
        {QString(InlineMarkdown::lengthLimit, u'a'), true},
        {QString(InlineMarkdown::lengthLimit + 1, u'a'), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(InlineMarkdown::parse(row.text).has_value(), row.parses) << row.text.left(80).toStdString();
}
