/*
 * Drives a VoiceSession by hand, with no audio and no server, and checks how each call moves it
 * between stages. A helper walks a fresh session to the wanted stage through its public calls, and
 * the tests then apply one more call or read the derived flags. The id handed out by begin() ties
 * later events to the session, so an event with another id must change nothing. The last two tests
 * carry the finished text into a Draft and follow the wish to send up to that point.
 */
#include "Nembra/Voice/VoiceSession.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace Nembra;
using Stage = VoiceSession::Stage;

namespace {

// A fixed UTC instant, so the recording start does not depend on the clock or time zone of the
// machine.
const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'000'000, QTimeZone::utc());

// Takes the same road as real use: begin, record, an optional partial, then the last step for the
// stage. The text is fed in as a partial, so it has no effect for Idle and Authorizing, which
// return before that point.
VoiceSession inStage(Stage stage, QString text = {})
{
    VoiceSession session;
    if (stage == Stage::Idle)
        return session;
    const QUuid id = session.begin();
    if (stage == Stage::Authorizing)
        return session;
    session.record(id, at);
    if (!text.isEmpty())
        session.result(id, text, false, false);
    if (stage == Stage::Recording)
        return session;
    if (stage == Stage::Transcribing) {
        session.stop();
        return session;
    }
    // Ready is reached straight from recording, without stop(), so no wish to send is set. The
    // fallback text is needed because an empty final would end in Failed instead.
    if (stage == Stage::Ready) {
        session.result(id, text.isEmpty() ? QStringLiteral("好") : text, true, false);
        return session;
    }
    // What remains is Failed. An earlier partial stays as the session's text, and this message is
    // the one the row "a result after failing" expects to find untouched.
    session.fail(id, QStringLiteral("坏了"));
    return session;
}

// One row: reach `from` with `text` as partial, run the operation, compare the rest. The wish to
// send defaults to false, so a row has to name it only when it expects true.
struct Transition {
    const char* name;
    Stage from;
    QString text;
    std::function<void(VoiceSession&)> operation;
    Stage to;
    QString textAfter;
    QString message;
    bool requestedSend = false;
};

} // namespace

TEST(VoiceSession, Transitions)
{
    // Reads the id when the operation runs, since the session does not exist yet while the table
    // is built.
    const auto same = [](VoiceSession& s) { return s.id(); };
    // Rows with a foreign id or a call that comes too late expect the old state back. For example,
    // "begin from anywhere" starts in Failed with a partial and must end in Authorizing with no
    // text, while "an empty final after a partial" keeps the partial but fails with a message of
    // its own.
    const std::vector<Transition> table{
        {"begin from anywhere", Stage::Failed, "半句", [](VoiceSession& s) { s.begin(true); }, Stage::Authorizing, "", ""},
        {"record with the id", Stage::Authorizing, "", [&](VoiceSession& s) { s.record(same(s), at); }, Stage::Recording, "", ""},
        {"record with another id", Stage::Authorizing, "", [](VoiceSession& s) { s.record(QUuid::createUuid(), at); }, Stage::Authorizing, "", ""},
        {"record while recording", Stage::Recording, "", [&](VoiceSession& s) { s.record(same(s), at.addSecs(5)); }, Stage::Recording, "", ""},
        {"record while idle", Stage::Idle, "", [&](VoiceSession& s) { s.record(same(s), at); }, Stage::Idle, "", ""},
        {"stop with send", Stage::Recording, "", [](VoiceSession& s) { s.stop(true); }, Stage::Transcribing, "", "", true},
        {"stop while authorizing", Stage::Authorizing, "", [](VoiceSession& s) { s.stop(true); }, Stage::Authorizing, "", ""},
        {"stop while transcribing", Stage::Transcribing, "", [](VoiceSession& s) { s.stop(true); }, Stage::Transcribing, "", ""},
        {"a longer partial replaces", Stage::Recording, "你", [&](VoiceSession& s) { s.result(same(s), QStringLiteral("你好"), false, false); }, Stage::Recording, "你好", ""},
        {"a blank partial keeps", Stage::Recording, "你", [&](VoiceSession& s) { s.result(same(s), QStringLiteral(" \n "), false, false); }, Stage::Recording, "你", ""},
        {"a final is trimmed", Stage::Transcribing, "", [&](VoiceSession& s) { s.result(same(s), QStringLiteral(" 好\n"), true, false); }, Stage::Ready, "好", ""},
        {"a final while recording", Stage::Recording, "", [&](VoiceSession& s) { s.result(same(s), QStringLiteral("好"), true, false); }, Stage::Ready, "好", ""},
        {"an empty final after a partial", Stage::Transcribing, "半句", [&](VoiceSession& s) { s.result(same(s), std::nullopt, true, false); }, Stage::Failed, "半句", "未收到完整转写"},
        {"an empty final alone", Stage::Transcribing, "", [&](VoiceSession& s) { s.result(same(s), QString(), true, false); }, Stage::Failed, "", "未识别到语音，请重试。"},
        {"a failure carrying a word", Stage::Recording, "", [&](VoiceSession& s) { s.result(same(s), QStringLiteral("词"), true, true); }, Stage::Failed, "词", "转写中断"},
        {"a result after ready", Stage::Ready, "好", [&](VoiceSession& s) { s.result(same(s), QStringLiteral("晚"), true, false); }, Stage::Ready, "好", ""},
        {"a result after failing", Stage::Failed, "", [&](VoiceSession& s) { s.result(same(s), QStringLiteral("晚"), true, false); }, Stage::Failed, "", "坏了"},
        {"a result of another id", Stage::Recording, "", [](VoiceSession& s) { s.result(QUuid::createUuid(), QStringLiteral("晚"), true, false); }, Stage::Recording, "", ""},
        {"fail when ready", Stage::Ready, "好", [&](VoiceSession& s) { s.fail(same(s), QStringLiteral("停")); }, Stage::Failed, "好", "停"},
        {"fail of another id", Stage::Ready, "好", [](VoiceSession& s) { s.fail(QUuid::createUuid(), QStringLiteral("停")); }, Stage::Ready, "好", ""},
        {"cancel", Stage::Recording, "半句", [](VoiceSession& s) { s.cancel(); }, Stage::Idle, "", ""},
    };
    for (const Transition& row : table) {
        SCOPED_TRACE(row.name);
        VoiceSession session = inStage(row.from, row.text);
        // Kept from before the operation, because the check below is about whether the id changed.
        const QUuid before = session.id();
        row.operation(session);
        EXPECT_EQ(session.stage(), row.to);
        EXPECT_EQ(session.text(), row.textAfter);
        EXPECT_EQ(session.phase().message, row.message);
        EXPECT_EQ(session.requestedSend(), row.requestedSend);
        // A new id is due only on entering Idle or Authorizing from a different stage. Cancel,
        // Recording to Idle, gives true; "stop while authorizing" stays where it is and gives
        // false, so there the id must be the same.
        const bool renewed = (row.from != Stage::Idle && row.to == Stage::Idle) || (row.from != Stage::Authorizing && row.to == Stage::Authorizing);
        EXPECT_EQ(session.id() != before, renewed);
    }
}

// Text can be inserted from Ready, or from Failed if a partial was left, but not while the
// transcription is still running. A wish to send is held in the same stages and also while the
// session is under way.
TEST(VoiceSession, DerivedFlags)
{
    struct Row {
        const char* name;
        VoiceSession session;
        bool canInsert, holdsSend;
    };
    const std::vector<Row> table{
        {"idle", inStage(Stage::Idle), false, false},
        {"authorizing", inStage(Stage::Authorizing), false, true},
        {"recording", inStage(Stage::Recording), false, true},
        {"transcribing", inStage(Stage::Transcribing), false, true},
        {"ready", inStage(Stage::Ready), true, true},
        {"failed with text", inStage(Stage::Failed, QStringLiteral("半句")), true, true},
        {"failed without text", inStage(Stage::Failed), false, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.session.canInsert(), row.canInsert);
        EXPECT_EQ(row.session.holdsSend(), row.holdsSend);
        // The helper never asks to send, so being ready alone must not trigger it.
        EXPECT_FALSE(row.session.shouldSend());
    }
}

TEST(VoiceSession, InsertIntoDrafts)
{
    struct Row {
        QString draft, expected;
    };
    // The dictated text goes on a line of its own: a newline is added after "早", but not to an
    // empty draft or to one that already ends in a newline, so the last two rows give the same
    // result.
    for (const Row& row : {Row{"", "好"}, Row{"早", "早\n好"}, Row{"早\n", "早\n好"}}) {
        VoiceSession session = inStage(Stage::Ready, QStringLiteral("好"));
        Draft draft;
        draft.text = row.draft;
        // Read before the insert, which has to give the changed draft a new transaction. The
        // attempt set next is there so that its removal can be seen.
        const QString transaction = draft.transaction();
        draft.setAttempt(Draft::MessageAttempt{});
        session.insert(draft);
        EXPECT_EQ(draft.text, row.expected);
        EXPECT_NE(draft.transaction(), transaction);
        EXPECT_FALSE(draft.attempt());
        // Back in Idle nothing can be inserted, so the same words cannot land in a draft twice.
        EXPECT_EQ(session.stage(), Stage::Idle);
    }
    // Nothing to insert: neither changes.
    for (VoiceSession session : {inStage(Stage::Transcribing, QStringLiteral("半句")), inStage(Stage::Failed)}) {
        Draft draft;
        draft.text = QStringLiteral("早");
        // Both copies are taken before the call, so that a refused insert can be compared with the
        // state it met.
        const Draft before = draft;
        const VoiceSession unchanged = session;
        session.insert(draft);
        EXPECT_EQ(draft.text, before.text);
        EXPECT_EQ(draft.transaction(), before.transaction());
        EXPECT_EQ(session, unchanged);
    }
}

// The wish given to stop() outlives the transcription and counts once the final text is there.
// Inserting resets the session, and the wish goes with it.
TEST(VoiceSession, SendWishSurvivesUntilInsert)
{
    VoiceSession session = inStage(Stage::Recording);
    session.stop(true);
    session.result(session.id(), QStringLiteral("发出去"), true, false);
    EXPECT_TRUE(session.shouldSend());
    Draft draft;
    session.insert(draft);
    EXPECT_FALSE(session.shouldSend());
    EXPECT_EQ(draft.text, QStringLiteral("发出去"));
}
