#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/ChatMemberText/InlineMarkdown.h"
#include "tests/Support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using Nembra::ChatMemberText;
using Nembra::RichTextStyle;

namespace {

const RichTextStyle light = RichTextStyle::forAppearance(false);

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Every tag of the writer's output; anything else would be markup that came from the text.
QStringList foreignTags(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)([^>]*)>"));
    static const QRegularExpression own(QStringLiteral(
        R"(^(?:(?:b|i|s|code|br)|a href="[^"<>]*"|span style="[-a-z0-9:;,.%#()\s]*")$)"));
    QStringList foreign;
    auto tags = tag.globalMatch(html);
    while (tags.hasNext()) {
        const auto match = tags.next();
        const QString inside = match.captured(2) + match.captured(3);
        if (!(match.captured(1).isEmpty() ? own.match(inside).hasMatch() : QStringList{"b", "i", "s", "code", "a", "span"}.contains(match.captured(2))))
            foreign.append(match.captured());
    }
    return foreign;
}

// The rich text as plain text: tags dropped, the writer's escapes undone.
QString visible(const QString& html)
{
    QString text = html;
    text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

} // namespace

TEST(ChatMemberText, ListPartsAndTheChoiceOfLayout)
{
    const struct {
        const char* line;
        const char* marker; // nullptr: a paragraph
        const char* content;
    } rows[] = {
        {"- item", "•", "item"},
        {"  * item", "•", "item"},
        {"+ a  b", "•", "a  b"},
        {"1. first", "1.", "first"},
        {"12) step", "12)", "step"},
        {"\t- tabbed ", "•", "tabbed"},
        {"1.5 kg", nullptr, ""},
        {"a. b", nullptr, ""},
        {"-item", nullptr, ""},
        {"- ", nullptr, ""},
        {"1 . x", nullptr, ""},
    };
    for (const auto& row : rows) {
        const auto parts = ChatMemberText::listParts(u8(row.line));
        ASSERT_EQ(parts.has_value(), row.marker != nullptr) << row.line;
        if (parts) {
            EXPECT_EQ(parts->first, u8(row.marker)) << row.line;
            EXPECT_EQ(parts->second, u8(row.content)) << row.line;
        }
    }

    const struct {
        const char* text;
        bool byLine;
    } layouts[] = {
        {"# 标题\n正文", true},
        {"正文\n- 项", true},
        {"####### x\n#Title\n # Title", false},
        {"# 标题\n```\ncode\n```", false},
        {"- 项 ~~~", false},
        {"一\n二\n\n三", false},
    };
    for (const auto& row : layouts)
        EXPECT_EQ(ChatMemberText::byLine(u8(row.text)), row.byLine) << row.text;
}

TEST(ChatMemberText, RendersHeadingsListsBlankLinesAndFencesKeptWhole)
{
    using Line = ChatMemberText::Line;
    const auto document = [](const char* html) { return Nembra::RichTextWriter::document(u8(html)); };
    const QHash<QString, QString> members{{"@alpha:one", "Alpha"}};
    const QString mention = u8("<a href=\"nembra-mention://member?id=%40alpha%3Aone\">"
                               "<span style=\"color:#175ccd;background-color:rgba(0,122,255,9%);text-decoration:none\">@Alpha</span></a>");

    // Line by line: one row each, a blank line as one space, list rows with their marker apart.
    const ChatMemberText rows = ChatMemberText::render(u8("# 标题\n\n- 项 @alpha\n12) 第 *二*\n普通"), {}, members, light);
    const QList<Line> lines{
        {Line::Kind::Heading, {}, document("标题"), 17},
        {Line::Kind::Paragraph, {}, document(" "), 0},
        {Line::Kind::Item, u8("•"), Nembra::RichTextWriter::document(u8("项 ") + mention), 0},
        {Line::Kind::Item, u8("12)"), document("第 <i>二</i>"), 0},
        {Line::Kind::Paragraph, {}, document("普通"), 0},
    };
    EXPECT_EQ(rows.lines, lines);
    const QVariantMap item = rows.lineRows().value(3).toMap();
    EXPECT_EQ(item.value("kind").toString(), u8("item"));
    EXPECT_EQ(item.value("marker").toString(), u8("12)"));
    EXPECT_EQ(rows.lineRows().value(0).toMap().value("size").toInt(), 17);
    // The one-block form of the same text, for views that show one text.
    EXPECT_EQ(rows.body, Nembra::RichTextWriter::document(
                             u8("<span style=\"font-size:17px;font-weight:600\">标题</span><br> <br>"
                                "<span style=\"color:#5e646d\">•</span> 项 ") + mention +
                             u8("<br><span style=\"color:#5e646d\">12)</span> 第 <i>二</i><br>普通")));

    // One block: no rows.
    const struct {
        const char* text;
        const char* body;
    } blocks[] = {
        {"- 项\n```\n# 不是标题\n  *强* `@alpha`\n```", "- 项<br><code><br># 不是标题<br>  *强* `@alpha`<br></code>"},
        {"`` a`b ``", "<code>a`b</code>"},
        {"两行\n文字", "两行<br>文字"},
    };
    for (const auto& row : blocks) {
        const ChatMemberText shown = ChatMemberText::render(u8(row.text), {}, members, light);
        EXPECT_EQ(shown.body, document(row.body)) << row.text;
        EXPECT_TRUE(shown.lines.isEmpty()) << row.text;
    }
    const QList<Line> smallest{{Line::Kind::Heading, {}, document("小"), 14}};
    EXPECT_EQ(ChatMemberText::render(u8("###### 小"), {}, members, light).lines, smallest);
    EXPECT_EQ(ChatMemberText::render(QString(), {}, members, light), ChatMemberText());
}

TEST(ChatMemberText, StruckTextIsStruckWithRoomForTheLine)
{
    // The strike with spacing between the glyphs, so that it shows beside CJK middle strokes.
    const QString struck = u8("<s><span style=\"letter-spacing:1px\">明天</span></s>");
    for (const char* text : {"~~明天~~", "我下午处理 ~~明天~~。", "- ~~明天~~"}) {
        const ChatMemberText shown = ChatMemberText::render(u8(text), {}, {}, light);
        EXPECT_TRUE((shown.lines.isEmpty() ? shown.body : shown.lines.first().text).contains(struck)) << text;
    }
}

TEST(ChatMemberText, AddresseeLineListsTheAddressedTheTextLacks)
{
    const QHash<QString, QString> members{{"@a:one", "甲"}, {"@b:one", "乙"}, {"@bot:one", "助手"}};
    const struct {
        const char* label;
        const char* content;
        std::optional<QString> hidden;
        const char* text;
        const char* line; // the visible addressee line
    } rows[] = {
        {"two missing", R"({"m.mentions": {"user_ids": ["@a:one", "@b:one", "@a:one"]}})", {}, "你好", "@甲、@乙"},
        {"one mentioned", R"({"m.mentions": {"user_ids": ["@a:one", "@b:one"]}})", {}, "@甲 看看", "@乙"},
        {"the hidden recipient", R"({"m.mentions": {"user_ids": ["@bot:one"]}})", QStringLiteral("@bot:one"), "帮我", ""},
        {"not strings skipped", R"({"m.mentions": {"user_ids": [1, "@a:one", null]}})", {}, "x", "@甲"},
        {"malformed", R"({"m.mentions": ["@a:one"]})", {}, "x", ""},
        {"wrong type", R"({"m.mentions": {"user_ids": "@a:one"}})", {}, "x", ""},
    };
    for (const auto& row : rows) {
        const QStringList addressed = ChatMemberText::addressed(NBTest::jsonObject(row.content), row.hidden);
        const QString line = ChatMemberText::render(u8(row.text), addressed, members, light).addressees;
        EXPECT_EQ(visible(line), u8(row.line)) << row.label;
        EXPECT_EQ(line.count(QStringLiteral("nembra-mention://")), visible(line).count(u'@')) << row.label;
    }
}

TEST(ChatMemberText, HostileTextShowsLiterallyWithOnlyTheWritersMarkup)
{
    const QHash<QString, QString> members{{"@m:one", "<img src=\"http://127.0.0.1:9/n\">"}, {"@alpha:one", "Alpha"}};
    const struct {
        const char* text;
        const char* shown;
    } rows[] = {
        {"<img src=\"http://127.0.0.1:9/x\">", "<img src=\"http://127.0.0.1:9/x\">"},
        {"<b>x</b> &lt;", "<b>x</b> &lt;"},
        {"![x](http://127.0.0.1:9/y)", "x"},
        {"[@Alpha](nembra-mention://member?id=@m:one)", "@Alpha"},
        {"[a](\"><img src=x>)", "[a](\"><img src=x>)"},
        {"[a](<\"><img src=x>)", "[a](<\"><img src=x>)"},
        {"@m", "@<img src=\"http://127.0.0.1:9/n\">"},
        {"# <script>x</script>\n- <i>", "<script>x</script>\n• <i>"},
    };
    for (const auto& row : rows) {
        const ChatMemberText rendered = ChatMemberText::render(u8(row.text), {}, members, light);
        const QString& body = rendered.body;
        EXPECT_EQ(foreignTags(body), QStringList()) << row.text;
        EXPECT_EQ(visible(body), u8(row.shown)) << row.text;
        for (const ChatMemberText::Line& line : rendered.lines)
            EXPECT_EQ(foreignTags(line.text), QStringList()) << row.text;
    }
    // A sender's own mention link is text, never a mention.
    const QString own = ChatMemberText::render(u8("[@Alpha](nembra-mention://member?id=@m:one)"), {}, members, light).body;
    EXPECT_FALSE(own.contains(QStringLiteral("href")));

    // Past the bounds: plain text, mentions still linked.
    const QString deep = QStringLiteral("*a ").repeated(40) + QStringLiteral("@alpha") + QStringLiteral(" a*").repeated(40);
    const QString body = ChatMemberText::render(deep, {}, members, light).body;
    EXPECT_FALSE(body.contains(QStringLiteral("<i>")));
    EXPECT_TRUE(body.contains(QStringLiteral("nembra-mention://member?id=%40alpha%3Aone")));
    const QString huge(100000, u'<');
    EXPECT_EQ(visible(ChatMemberText::render(huge, {}, members, light).body), huge);
}

TEST(ChatMemberText, CachedRendersOncePerMessageTextAndMembers)
{
    const QHash<QString, QString> members{{"@a:one", "甲"}};
    const NBCore::JSONObject content;
    const int before = ChatMemberText::renders();
    const auto first = ChatMemberText::cached("$cache1", "@a 好", content, {}, members, 0);
    EXPECT_EQ(ChatMemberText::cached("$cache1", "@a 好", content, {}, members, ChatMemberText::membersKey(members)), first);
    EXPECT_EQ(ChatMemberText::renders(), before + 1);
    // A renamed member or an edited text is rendered again.
    const QHash<QString, QString> renamed{{"@a:one", "阿甲"}};
    EXPECT_NE(ChatMemberText::cached("$cache1", "@a 好", content, {}, renamed, 0), first);
    EXPECT_NE(ChatMemberText::cached("$cache1", "@a 好！", content, {}, members, 0), first);
    EXPECT_EQ(ChatMemberText::renders(), before + 3);
}

// A text rendered again for its message reuses the lines it had rendered before; after every growth and
// edit, and after a change of members, addressed users or appearance, it equals a render made anew.
TEST(ChatMemberText, CachedLinesEqualAFreshRenderOverGrowthsAndEdits)
{
    const QHash<QString, QString> members{{"@a:one", "甲"}, {"@a:two", "乙"}};
    const QHash<QString, QString> renamed{{"@a:one", "阿甲"}, {"@a:two", "乙"}};
    const NBCore::JSONObject none;
    const NBCore::JSONObject toTwo{{"m.mentions", NBCore::JSONObject{{"user_ids", NBCore::JSONArray{"@a:two"}}}}};
    const struct {
        const char* name;
        const char* text;
        const QHash<QString, QString>& members;
        const NBCore::JSONObject& content;
        bool dark;
    } steps[] = {
        {"first lines", "## 计划\n- 第一步 @a:one", members, none, false},
        {"a new row", "## 计划\n- 第一步 @a:one\n- 第二步 **粗", members, none, false},
        {"the last row grown", "## 计划\n- 第一步 @a:one\n- 第二步 **粗体**", members, none, false},
        {"a row edited in the middle", "## 计划\n- 第一步改了 @a:one\n- 第二步 **粗体**", members, none, false},
        {"the heading turned into a row", "- 计划\n- 第一步改了 @a:one\n- 第二步 **粗体**", members, none, false},
        {"a mentioned member renamed", "- 计划\n- 第一步改了 @a:one\n- 第二步 **粗体**", renamed, none, false},
        {"the dark appearance", "- 计划\n- 第一步改了 @a:one\n- 第二步 **粗体**", renamed, none, true},
        {"an ambiguous mention", "# 计划\n- 问 @a", members, none, false},
        {"the same resolved by the addressed", "# 计划\n- 问 @a", members, toTwo, false},
        {"repeated and blank rows", "# 计划\n\n- 问 @a\n- 问 @a\n\n- 问 @a", members, toTwo, false},
        {"one block again", "计划：问 @a", members, toTwo, false},
        {"rows again", "# 计划\n1. 问 @a\n2) 再问", members, none, false},
    };
    for (const auto& step : steps) {
        ChatMemberText::setDarkAppearance(step.dark);
        const QString text = u8(step.text);
        const ChatMemberText fresh = ChatMemberText::render(text, ChatMemberText::addressed(step.content, std::nullopt),
                                                            step.members, RichTextStyle::forAppearance(step.dark));
        EXPECT_EQ(ChatMemberText::cached("$growing", text, step.content, std::nullopt, step.members, 0), fresh) << step.name;
    }
    ChatMemberText::setDarkAppearance(false);
}
