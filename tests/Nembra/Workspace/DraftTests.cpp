/*
 * Pins down how a message draft changes while it is edited, cancelled, retried and queued, and how
 * section ids map to their titles. The draft tests centre on two linked values, the transaction id
 * and the recorded attempt: a new or reassigned transaction drops the attempt, while restoring an
 * earlier draft brings both back. Drafts, runs and messages are built in memory by small helpers,
 * so no workspace or server is involved.
 */
#include "Nembra/Workspace/Draft.h"
#include "Nembra/Workspace/SectionID.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Nembra;

namespace {

// The defaults describe one fixed run, so a caller spells out just the field that should differ
// and a failing comparison points at that field.
Execution run(QString id, QString agent = QStringLiteral("@agent:x"), bool group = false,
              QString messageRunID = QStringLiteral("m1"), QStringList capabilities = {QStringLiteral("steer")})
{
    return Execution{std::move(id), std::move(agent), group, std::move(capabilities), std::move(messageRunID)};
}

NBCore::ChatMessage message(QString id, QString body)
{
    return NBCore::ChatMessage(
        {.id = std::move(id), .sender = QStringLiteral("@me:x"), .body = std::move(body), .content = {}});
}

// Every field but the edit, which is compared by identity where it matters.
void expectSameDraft(const Draft& actual, const Draft& expected)
{
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.target, expected.target);
    EXPECT_EQ(actual.thread, expected.thread);
    EXPECT_EQ(actual.transaction(), expected.transaction());
    EXPECT_EQ(actual.attempt(), expected.attempt());
    EXPECT_EQ(actual.file.has_value(), expected.file.has_value());
    // Reading an empty optional is undefined behaviour, and EXPECT_ doesn't stop the function, so
    // the names are compared only when both files exist. The quotes below are guarded the same
    // way.
    if (actual.file && expected.file) {
        EXPECT_EQ(actual.file->name, expected.file->name);
    }
    EXPECT_EQ(actual.quote.has_value(), expected.quote.has_value());
    if (actual.quote && expected.quote) {
        EXPECT_EQ(actual.quote->id(), expected.quote->id());
    }
    // Compares pointers: two drafts match when they share one edit object, not when they hold
    // separate edits with equal content.
    EXPECT_EQ(actual.edit, expected.edit);
}

TEST(DraftTest, TransactionsAreNewUpperCaseUUIDs)
{
    const QRegularExpression canonical(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const Draft first;
    const Draft second;
    EXPECT_TRUE(canonical.match(first.transaction()).hasMatch()) << first.transaction().toStdString();
    EXPECT_TRUE(canonical.match(second.transaction()).hasMatch());
    EXPECT_NE(first.transaction(), second.transaction());
    EXPECT_FALSE(first.attempt().has_value());
}

// The same value is assigned back on purpose. It is the act of assigning that clears the attempt,
// not a difference between the ids, whereas the constructor takes both as given.
TEST(DraftTest, AssigningTheTransactionForgetsTheAttemptButConstructionKeepsIt)
{
    Draft draft(std::nullopt, QStringLiteral("hi"), QString(), std::nullopt, nullptr, std::nullopt,
                QStringLiteral("T"), Draft::Attempt{Draft::MessageAttempt{}});
    EXPECT_TRUE(draft.attempt().has_value());
    draft.setTransaction(draft.transaction());
    EXPECT_EQ(draft.transaction(), QStringLiteral("T"));
    EXPECT_FALSE(draft.attempt().has_value());
}

// An attempt fixes where a draft was headed, and the table covers each kind. Without one, no
// destination counts as a change. A message attempt changes target as soon as there is a run. A
// run attempt changes unless the destination has the same id, agent, group flag and message run;
// capabilities are ignored. So r against a run with no capabilities gives false, and r against id
// "s" gives true.
TEST(DraftTest, ChangesTargetTable)
{
    const Execution r = run(QStringLiteral("r"));
    struct Case {
        const char* name;
        std::optional<Draft::Attempt> attempt;
        std::optional<Execution> destination;
        bool changes;
    };
    const Case cases[] = {
        {"no attempt, no run", std::nullopt, std::nullopt, false},
        {"no attempt, a run", std::nullopt, r, false},
        {"message, no run", Draft::MessageAttempt{}, std::nullopt, false},
        {"message, a run", Draft::MessageAttempt{}, r, true},
        {"supplement, no run", r, std::nullopt, true},
        {"supplement, same run", r, r, false},
        {"supplement, other capabilities", r, run(QStringLiteral("r"), QStringLiteral("@agent:x"), false, QStringLiteral("m1"), {}), false},
        {"supplement, other id", r, run(QStringLiteral("s")), true},
        {"supplement, other agent", r, run(QStringLiteral("r"), QStringLiteral("@other:x")), true},
        {"supplement, group", r, run(QStringLiteral("r"), QStringLiteral("@agent:x"), true), true},
        {"supplement, other message run", r, run(QStringLiteral("r"), QStringLiteral("@agent:x"), false, QStringLiteral("m2")), true},
    };
    for (const Case& c : cases) {
        // A fresh draft per row keeps one row's attempt out of the next.
        Draft draft;
        draft.setAttempt(c.attempt);
        EXPECT_EQ(draft.changesTarget(c.destination), c.changes) << c.name;
    }
}

TEST(DraftTest, EditingKeepsTheWholeDraftToComeBackTo)
{
    // Almost every field gets a recognisable value, so one lost on the way into the edit or back
    // out shows up in the comparisons.
    Draft draft(Attachment{QStringLiteral("a.png"), QByteArray("png"), std::nullopt}, QStringLiteral("typed"),
                QStringLiteral("@bob:x"), message(QStringLiteral("$q"), QStringLiteral("quoted")), nullptr,
                QStringLiteral("$root"), QStringLiteral("BEFORE"), Draft::Attempt{run(QStringLiteral("r"))});
    // editing() returns a new draft: text from the sent message, thread carried over, file, target
    // and quote emptied, and a transaction of its own. The old draft travels along whole inside
    // the edit.
    const Draft editing = draft.editing(message(QStringLiteral("$sent"), QStringLiteral("sent text")));

    EXPECT_FALSE(editing.file.has_value());
    EXPECT_EQ(editing.text, QStringLiteral("sent text"));
    EXPECT_TRUE(editing.target.isEmpty());
    EXPECT_FALSE(editing.quote.has_value());
    EXPECT_EQ(editing.thread, QStringLiteral("$root"));
    EXPECT_NE(editing.transaction(), QStringLiteral("BEFORE"));
    EXPECT_FALSE(editing.attempt().has_value());
    ASSERT_TRUE(editing.edit);
    EXPECT_EQ(editing.edit->message().id(), QStringLiteral("$sent"));
    expectSameDraft(editing.edit->previous(), draft);
    // The receiver is left as it was.
    EXPECT_EQ(draft.text, QStringLiteral("typed"));
    EXPECT_FALSE(draft.edit);

    // A second edit while one is open changes nothing.
    const Draft again = editing.editing(message(QStringLiteral("$other"), QStringLiteral("other")));
    // Since the edit is compared by pointer, this also shows that no second edit was wrapped
    // around the first. Otherwise one cancel would lead back to the open edit and not to the
    // original draft.
    expectSameDraft(again, editing);

    // Cancelling brings back the draft from before, transaction and attempt included.
    Draft cancelled = editing;
    // Text typed during the edit is dropped by the cancel: the draft returns to "typed", not to
    // this string.
    cancelled.text = QStringLiteral("typed during the edit");
    cancelled.cancelContext();
    expectSameDraft(cancelled, draft);
}

TEST(DraftTest, CancellingAReplyTakesANewTransactionAndKeepsTheRest)
{
    // Run with and without a quote, because cancelContext() replaces the transaction and clears
    // the attempt even when there is no quote to remove.
    for (bool withQuote : {true, false}) {
        Draft draft(Attachment{QStringLiteral("f.txt"), QByteArray("x"), QStringLiteral("mxc://s/f")},
                    QStringLiteral("text"), QStringLiteral("@bob:x"),
                    withQuote ? std::optional(message(QStringLiteral("$q"), QStringLiteral("q"))) : std::nullopt,
                    nullptr, QStringLiteral("$t"), QStringLiteral("OLD"), Draft::Attempt{Draft::MessageAttempt{}});
        draft.cancelContext();
        EXPECT_FALSE(draft.quote.has_value());
        EXPECT_NE(draft.transaction(), QStringLiteral("OLD"));
        EXPECT_FALSE(draft.attempt().has_value());
        EXPECT_EQ(draft.text, QStringLiteral("text"));
        EXPECT_EQ(draft.target, QStringLiteral("@bob:x"));
        EXPECT_EQ(draft.thread, QStringLiteral("$t"));
        ASSERT_TRUE(draft.file.has_value());
        // The file's uri must survive too, not just the file's presence.
        EXPECT_EQ(draft.file->uri, QStringLiteral("mxc://s/f"));
    }
}

// The id is read from the draft on each call and not stored when queueing, so code that remembers
// an id has to look it up again after the transaction changes.
TEST(DraftTest, QueuedDraftIsIdentifiedByItsTransaction)
{
    QueuedDraft queued(Draft(), run(QStringLiteral("r")));
    EXPECT_FALSE(queued.failed);
    EXPECT_EQ(queued.id(), queued.draft.transaction());
    queued.draft.setTransaction(QStringLiteral("NEW"));
    EXPECT_EQ(queued.id(), QStringLiteral("NEW"));
    EXPECT_EQ(queued.run().id, QStringLiteral("r"));
}

TEST(SectionIDTest, TitlesSymbolsAndOrder)
{
    EXPECT_EQ(Sections::allCases(), (QList<SectionID>{SectionID::Assistant, SectionID::Teams, SectionID::Work}));
    const std::pair<SectionID, const char*> titles[] = {
        {SectionID::Assistant, "助手"}, {SectionID::Teams, "我的团队"}, {SectionID::Work, "工作台"}};
    // The raw value is the displayed title itself, so rewording a title also changes which strings
    // convert back to a section. Each pair is checked in both directions.
    for (const auto& [section, title] : titles) {
        EXPECT_EQ(Sections::rawValue(section), QString::fromUtf8(title));
        EXPECT_EQ(Sections::fromRawValue(QString::fromUtf8(title)), section);
    }
    EXPECT_EQ(Sections::symbol(SectionID::Teams), QStringLiteral("person.2"));
    // Matching is exact: one trailing space is enough to find no section, and a null string finds
    // none either.
    EXPECT_FALSE(Sections::fromRawValue(QStringLiteral("助手 ")).has_value());
    EXPECT_FALSE(Sections::fromRawValue(QString()).has_value());
}

} // namespace
