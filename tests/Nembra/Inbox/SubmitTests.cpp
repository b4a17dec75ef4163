// Answering an agent against the fixture deployment: the message sent, the reuse of a failed attempt's
// transaction, one send at a time, a sign-out during the send, and the answer shown before and after the
// sync brings it back.
#include "tests/Nembra/History/HistoryFixture.h"

#include "Nembra/Workspace/Decision.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace NBTest;
using NBCore::JSONObject;

namespace {

const QString agent = QStringLiteral("@coder:nembra.test");
const QByteArray sendPrefix = historyRoomPath + "/send/m.room.message/";

QByteArray request(const QString& id, qint64 ts)
{
    return QStringLiteral(R"({"event_id":"%1","sender":"@coder:nembra.test","type":"m.room.message","origin_server_ts":%2,)"
                          R"("content":{"msgtype":"m.text","body":"可以推送吗？","dir.iruzud.approval":{"version":1,)"
                          R"("status":"pending","runtime":"codex","request_id":"R","context_id":"C","tool_name":"shell"}}})")
        .arg(id)
        .arg(ts)
        .toUtf8();
}

class SubmitTest : public HistoryTest {
protected:
    SubmitTest()
    {
        WorkspaceProbeAccess::workers(*workspace);
        receive({request(QStringLiteral("$req"), 1000)});
        source = workspace->feeds().value(historyRoom).messages.first();
        decision.emplace(*NBCore::Approval::read(source, historyRoom));
    }

    QList<NBFixture::RecordedRequest> sends() const
    {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& recorded : server.requests()) {
            if (recorded.method == "PUT" && recorded.path.startsWith(sendPrefix))
                found.append(recorded);
        }
        return found;
    }
    static QByteArray transactionOf(const NBFixture::RecordedRequest& recorded)
    {
        return recorded.path.mid(sendPrefix.size());
    }

    QCoro::Task<> answer(bool approve)
    {
        return workspace->submit(*decision, source, workspace->session()->id(), decision->approval()->command(approve),
                                 decision->approval()->answerContent(approve, workspace->user()));
    }

    Nembra::DecisionStatus status() const { return workspace->status(*decision, source); }

    struct WorkspaceProbeAccess {
        static void workers(Nembra::Workspace& w)
        {
            Nembra::WorkspaceProbe::setWorkers(w, QList<JSONObject>{JSONObject{{QStringLiteral("matrixUserID"), agent}}});
        }
    };

    NBCore::ChatMessage source;
    std::optional<Nembra::Decision> decision;
};

TEST_F(SubmitTest, TheAnswerAddressesTheAgentAndRepliesToTheRequest)
{
    server.reply("PUT", sendPrefix + "*", ok(R"({"event_id":"$answer"})"));
    NBTest::waitFor(answer(true));
    ASSERT_EQ(sends().size(), 1);
    const QJsonObject content = QJsonDocument::fromJson(sends().first().body).object();
    EXPECT_EQ(content["body"].toString(), QStringLiteral("@coder ") + decision->approval()->command(true));
    EXPECT_EQ(content["body"].toString(), QStringLiteral("@coder /approve R C"));
    EXPECT_EQ(content["m.mentions"].toObject()["user_ids"].toArray(), QJsonArray{agent});
    EXPECT_EQ(content["dez.udizir.answer"].toObject()["agent_id"].toString(), agent);
    EXPECT_EQ(content["m.relates_to"].toObject()["m.in_reply_to"].toObject()["event_id"].toString(), QStringLiteral("$req"));
    const QByteArray transaction = transactionOf(sends().first());
    EXPECT_EQ(QString::fromLatin1(transaction), QString::fromLatin1(transaction).toUpper());
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(transaction)).isNull());
    EXPECT_EQ(status(), Nembra::DecisionStatus::Submitted);
    EXPECT_TRUE(workspace->attempts().isEmpty());
}

TEST_F(SubmitTest, ARetryOfTheSameAnswerReusesItsTransactionAndAChangedOneTakesANewOne)
{
    server.reply("PUT", sendPrefix + "*", failure(500));
    NBTest::waitFor(answer(true));
    EXPECT_EQ(status(), Nembra::DecisionStatus::Retry);
    EXPECT_TRUE(workspace->error().has_value());
    NBTest::waitFor(answer(true));
    NBTest::waitFor(answer(false));
    ASSERT_EQ(sends().size(), 3);
    EXPECT_EQ(transactionOf(sends().at(0)), transactionOf(sends().at(1)));
    EXPECT_NE(transactionOf(sends().at(1)), transactionOf(sends().at(2)));
    EXPECT_EQ(workspace->attempts().value(decision->key()).transaction, QString::fromLatin1(transactionOf(sends().at(2))));
}

TEST_F(SubmitTest, ASecondSubmitWhileTheFirstIsInFlightSendsNothing)
{
    server.reply("PUT", sendPrefix + "*", held(R"({"event_id":"$answer"})"));
    QCoro::Task<> first = answer(true);
    ASSERT_TRUE(waitUntil([&] { return server.waiting(historyRoomPath) + sends().size() >= 1; }));
    EXPECT_EQ(status(), Nembra::DecisionStatus::Sending);
    NBTest::waitFor(answer(true));
    server.releaseHeld();
    NBTest::waitFor(std::move(first));
    EXPECT_EQ(sends().size(), 1);
    EXPECT_TRUE(workspace->submitting().isEmpty());
}

TEST_F(SubmitTest, SigningOutDuringTheSendRecordsNothing)
{
    server.reply("PUT", sendPrefix + "*", held(R"({"event_id":"$answer"})"));
    QCoro::Task<> sending = answer(true);
    ASSERT_TRUE(waitUntil([&] { return !sends().isEmpty(); }));
    Nembra::WorkspaceProbe::setSignedSession(*workspace, std::optional<Nembra::LoginSession>());
    server.releaseHeld();
    NBTest::waitFor(std::move(sending));
    EXPECT_TRUE(workspace->submitted().isEmpty());
}

TEST_F(SubmitTest, TheAnswerIsTheLocalOneUntilTheSyncBringsItAndNoneOnceRedacted)
{
    server.reply("PUT", sendPrefix + "*", ok(R"({"event_id":"$answer"})"));
    NBTest::waitFor(answer(false));
    const std::optional<JSONObject> local = workspace->answer(*decision, source);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->string(u"answer"), QStringLiteral("rejected"));

    const QByteArray echoed = QStringLiteral(
        R"({"event_id":"$answer","sender":"@alice:nembra.test","type":"m.room.message","origin_server_ts":2000,)"
        R"("content":{"msgtype":"m.text","body":"@coder /deny R","dez.udizir.answer":{"confirmation_id":"R","answer":"approved",)"
        R"("agent_id":"@coder:nembra.test"},"m.relates_to":{"m.in_reply_to":{"event_id":"$req"}}}})").toUtf8();
    receive({echoed});
    // The room's own reply now stands, not the copy kept here.
    EXPECT_EQ(workspace->answer(*decision, source)->string(u"answer"), QStringLiteral("approved"));
    receive({R"({"event_id":"$x","sender":"@alice:nembra.test","type":"m.room.redaction","redacts":"$answer",)"
             R"("origin_server_ts":3000,"content":{}})"});
    EXPECT_FALSE(workspace->answer(*decision, source));
}

TEST(QuestionSummary, LabelsInOptionOrderWithTheTextLast)
{
    const auto option = [](const char* id, const char* label) {
        NBCore::HumanQuestion::Option made;
        made.id = QString::fromUtf8(id);
        made.label = QString::fromUtf8(label);
        return made;
    };
    NBCore::HumanQuestion first;
    first.id = QStringLiteral("a");
    first.text = QStringLiteral("一");
    first.options = {option("x", "甲"), option("y", "乙")};
    NBCore::HumanQuestion second;
    second.id = QStringLiteral("b");
    second.text = QStringLiteral("二");
    NBCore::QuestionRequest question;
    question.questions = {first, second};
    const JSONObject answer = NBTest::jsonObject(
        R"({"responses":[{"id":"a","selected":["y","x",3],"custom":"  补充 \n"},{"id":"zz","selected":["x"]},)"
        R"({"id":"b","selected":[],"custom":"  "}]})");
    const QHash<QString, QString> summary = Nembra::answerSummary(question, answer);
    EXPECT_EQ(summary, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("甲；乙；补充")}}));
}

} // namespace
