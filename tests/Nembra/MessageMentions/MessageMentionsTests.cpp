/*
 * Checks how mention tokens are found in message text, resolved to member ids, rendered into text
 * runs and read back from links. Most tests are tables: each row builds its input, calls the class
 * and compares the result, so a new case is usually one more row. The helpers turn results into
 * plain strings or lists, which keeps a failed comparison readable. A MessageMentions is built
 * from a map of member ids to display names and a list of addressed ids, and its answers depend on
 * both, while the pattern and the link functions need no instance.
 */
#include "Nembra/MessageMentions/MessageMentions.h"

#include <gtest/gtest.h>

using Nembra::ChatMention;
using Nembra::MessageMentions;
using Nembra::TextRun;
using Nembra::TextRuns;

namespace {

// Decodes the bytes as UTF-8, so that Chinese text and escaped bytes such as \xcc\x81 become the
// characters the pattern has to judge.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList tokens(const QString& text)
{
    // captured() without an argument is the whole match, so anything the pattern requires around a
    // token by lookaround does not show up here.
    QStringList found;
    auto matches = MessageMentions::pattern().globalMatch(text);
    while (matches.hasNext())
        found.append(matches.next().captured());
    return found;
}

// The runs as text, a mention written as [shown→id].
QString shown(const TextRuns& runs)
{
    QString text;
    // The two-argument arg() fills both places in one pass, so a "%2" inside a run's text would
    // not be replaced in its turn.
    for (const TextRun& run : runs)
        text += run.mention.isEmpty() ? run.text : QStringLiteral("[%1→%2]").arg(run.text, run.mention);
    return text;
}

} // namespace

// Looks at the pattern alone, with no members involved. What stands before the @ decides as much
// as what follows: a letter, slash or underscore prevents a match, a bracket or full-width comma
// does not. A final full stop is left out, yet one inside the name stays. A colon with nothing
// usable after it drops the whole token instead of shortening it to "@alpha".
TEST(MessageMentions, TokensFollowThePattern)
{
    const struct {
        const char* text;
        QStringList tokens;
    } rows[] = {
        {"a@b", {}},
        {"/@alpha", {}},
        {"_@alpha", {}},
        {"(@alpha)", {"@alpha"}},
        {"，@alpha", {"@alpha"}},
        {"@alpha.", {"@alpha"}},
        {"@alpha.beta", {"@alpha.beta"}},
        {"@alpha: hi", {}},
        {"@alpha:one: hi", {}},
        {"@alpha:one hi", {"@alpha:one"}},
        {"@alpha:[::1]:8448", {"@alpha:[::1]:8448"}},
        {"@alpha:one:8448", {"@alpha:one:8448"}},
        {"@甲 和 @乙", {"@甲", "@乙"}},
        // A combining mark belongs to the name; a superscript digit ends it.
        {"@e\xcc\x81t", {"@e\xcc\x81t"}},
        {"@a\xc2\xb2", {"@a"}},
        {"没有", {}},
    };
    for (const auto& row : rows) {
        QStringList expected;
        for (const QString& token : row.tokens)
            expected.append(token);
        EXPECT_EQ(tokens(u8(row.text)), expected) << row.text;
    }
}

TEST(MessageMentions, ResolvesRendersAndListsWhatIsMissing)
{
    const QHash<QString, QString> alphaOne{{"@alpha:one", "Alpha"}};
    // Two members share the local name "alpha" on different servers, so "@alpha" stays plain text
    // unless the addressed list settles which one is meant.
    const QHash<QString, QString> twoAlphas{{"@alpha:one", ""}, {"@alpha:two", ""}};
    const QHash<QString, QString> named{{"@x:one", "Alpha"}};
    const struct {
        const char* label;
        QHash<QString, QString> members;
        QStringList addressed;
        const char* text;
        const char* rendered;
    } rows[] = {
        {"local name", alphaOne, {}, "hi @alpha", "hi [@Alpha→@alpha:one]"},
        {"ambiguous", twoAlphas, {}, "@alpha", "@alpha"},
        {"the addressed wins", twoAlphas, {"@alpha:two"}, "@alpha", "[@alpha→@alpha:two]"},
        {"display name", named, {}, "@Alpha", "[@Alpha→@x:one]"},
        {"display name of other case", named, {}, "@alpha", "@alpha"},
        {"full id of a member", alphaOne, {}, "@alpha:one", "[@Alpha→@alpha:one]"},
        {"full id addressed only", {}, {"@b:one"}, "@b:one", "[@b→@b:one]"},
        {"full id of nobody", alphaOne, {}, "@zeta:one", "@zeta:one"},
        {"empty name", {{"@alpha:one", ""}}, {}, "@alpha", "[@alpha→@alpha:one]"},
        {"name equal to the id", {{"@alpha:one", "@alpha:one"}}, {}, "@alpha", "[@alpha→@alpha:one]"},
        {"name starting with @", {{"@alpha:one", "@@Al"}}, {}, "@alpha", "[@Al→@alpha:one]"},
        {"two, longer and shorter", {{"@a:one", "Annabelle"}, {"@bob:one", "B"}}, {}, "@a 和 @bob。",
         "[@Annabelle→@a:one] 和 [@B→@bob:one]。"},
        {"nobody at all", {}, {}, "@alpha", "@alpha"},
    };
    for (const auto& row : rows) {
        const MessageMentions mentions(row.members, row.addressed);
        // The message goes in as one unformatted run; shown() then makes both the split into runs
        // and the chosen ids visible in one string.
        EXPECT_EQ(shown(mentions.render({TextRun{.text = u8(row.text)}})), u8(row.rendered)) << row.label;
    }

    // The duplicate "@b:one" must be reported once, and "@a" counts as mentioning "@a:one"
    // although the text lacks the server part.
    const MessageMentions addressed({}, {"@b:one", "@a:one", "@b:one"});
    EXPECT_EQ(addressed.missing(QStringLiteral("@a")), QStringList{"@b:one"});
    EXPECT_EQ(MessageMentions(alphaOne, {}).missing(QStringLiteral("nobody")), QStringList());
}

TEST(MessageMentions, TokensInsideLinksAndCodeAndFormattingAround)
{
    const MessageMentions mentions({{"@alpha:one", "Alpha"}}, {});
    // Bold around the token survives; code and links keep the token as it is.
    const TextRuns rendered = mentions.render({
        TextRun{.text = "see "},
        TextRun{.text = "@alpha", .strong = true},
        TextRun{.text = " `@alpha` ", .code = true},
        TextRun{.text = "@alpha", .link = "https://example.org"},
        TextRun{.text = " and @al"},
        TextRun{.text = "pha", .emphasis = true},
    });
    // Six runs go in and six come out, but not the same six: " and @al" and "pha" become " and "
    // and "@Alpha". The size is asserted because the lines below index into the list.
    ASSERT_EQ(rendered.size(), 6);
    EXPECT_EQ(rendered[1].text, QStringLiteral("@Alpha"));
    EXPECT_TRUE(rendered[1].strong);
    EXPECT_EQ(rendered[1].mention, QStringLiteral("@alpha:one"));
    EXPECT_TRUE(rendered[2].mention.isEmpty());
    EXPECT_TRUE(rendered[3].mention.isEmpty());
    // A token across runs takes the format of its first run.
    EXPECT_EQ(rendered[4].text, QStringLiteral(" and "));
    EXPECT_EQ(rendered[5].text, QStringLiteral("@Alpha"));
    EXPECT_FALSE(rendered[5].emphasis);
    EXPECT_EQ(rendered[5].mention, QStringLiteral("@alpha:one"));
}

TEST(MessageMentions, LinksBackToTheMember)
{
    // "@b:one" is addressed without being a member, so its link still resolves, with the local
    // part "b" standing in for a display name.
    const MessageMentions mentions({{"@alpha:one", "Alpha"}}, {"@b:one"});
    // The id a link carries, whether or not it is still a member's.
    const struct {
        QString url;
        std::optional<QString> id;
        std::optional<ChatMention> member;
    } rows[] = {
        {MessageMentions::link("@alpha:one"), "@alpha:one", ChatMention{"@alpha:one", "Alpha", "@alpha:one"}},
        {"nembra-mention://member?id=@alpha:one", "@alpha:one", ChatMention{"@alpha:one", "Alpha", "@alpha:one"}},
        {"nembra-mention://member?id=%40alpha%3Aone", "@alpha:one", ChatMention{"@alpha:one", "Alpha", "@alpha:one"}},
        {"nembra-mention://anything?other=@b:one", "@b:one", ChatMention{"@b:one", "b", "@b:one"}},
        {"https://member?id=@alpha:one", std::nullopt, std::nullopt},
        {"nembra-mention://member", std::nullopt, std::nullopt},
        {"nembra-mention://member?id=", std::nullopt, std::nullopt},
        {"nembra-mention://member?id=@gone:one", "@gone:one", std::nullopt},
    };
    // memberID() reads nothing but the link, while member() also needs the id to be known here.
    // Hence "@gone:one" yields an id and no member. The scheme must match and the id must not be
    // empty, but neither the host nor the name of the query item matters.
    for (const auto& row : rows) {
        EXPECT_EQ(MessageMentions::memberID(row.url), row.id) << row.url.toStdString();
        EXPECT_EQ(mentions.member(row.url), row.member) << row.url.toStdString();
    }
}
