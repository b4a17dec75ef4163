// The demo deployment's seeded work: every board card and workflow node loads what its panel asks for,
// what the user saves is listed afterwards, archived rooms have their state, and the seed is the same in
// every run.
#include "tests/Nembra/Workspace/DemoWorkspace.h"

#include "NBCore/APIClient/TeamFile.h"
#include "NBCore/Files/WorkspaceFile.h"
#include "FixtureDeployment/DemoPreviews.h"
#include "Nembra/Workbench/TaskCancellation.h"
#include "Nembra/Requests/RequestHelpers.h"

#include <gtest/gtest.h>

using NBTest::waitUntil;

namespace {

using DemoSeed = NBTest::DemoWorkspace;

// A key that yields no string reads as empty, so a missing field shows up as a failed comparison
// with the expected id and needs no check of its own.
QString text(const NBCore::JSONObject& object, QStringView key)
{
    return object.string(key).value_or(QString());
}

} // namespace

// Walks the records the signed-in workspace holds, requests the detail behind each one, and
// matches the ids in the answer against the record that asked. It then cancels one workflow node
// and reads the project back from the deployment, so the change is confirmed there and not just in
// the returned projection.
TEST_F(DemoSeed, EveryCardAndNodeOpensAndAWorkflowNodeCancels)
{
    signIn();
    // signIn() waits only until one chat accepts posts, which says nothing about the board.
    // Without this wait the loop below could run before a workflow node has arrived.
    ASSERT_TRUE(waitUntil([&] {
        const auto& records = workspace->records();
        return std::any_of(records.cbegin(), records.cend(), [](const Nembra::WorkItemRecord& r) { return r.workflowNode(); });
    }));
    const NBCore::AccountSession account = *workspace->session();
    NBCore::APIClient& api = workspace->api();
    int nodes = 0;
    int tasks = 0;
    for (const Nembra::WorkItemRecord& record : workspace->records()) {
        SCOPED_TRACE(record.key().toStdString());
        // Project summaries are neither opened nor counted, so they belong to neither total below.
        if (record.projectSummary())
            continue;
        // What the task panel loads, with the checks it makes.
        NBCore::JSONObject detail;
        // A failed request is reported with its path and the loop goes on, so one run names every
        // record whose detail doesn't load. Such a record is in neither count, so a total falls
        // short as well.
        try {
            detail = NBTest::waitFor(Nembra::RequestHelpers::controllerJSON(api, account, record.path(), record.query()));
        } catch (const std::exception& failure) {
            ADD_FAILURE() << record.path().join(u'/').toStdString() << ": " << failure.what();
            continue;
        }
        // A node's answer has its ids at the top level, as task_id and project_id, while a task's
        // answer nests them in a "task" object. The two kinds therefore need separate checks.
        if (record.workflowNode()) {
            ++nodes;
            EXPECT_EQ(text(detail, u"task_id"), record.key());
            EXPECT_EQ(text(detail, u"project_id"), record.project());
            continue;
        }
        ++tasks;
        // The pointer leads into detail, which has to stay alive and unchanged while task is used.
        // A null pointer ends the test here, before it is dereferenced.
        const NBCore::JSONObject* task = detail.objectPtr(u"task");
        ASSERT_TRUE(task);
        EXPECT_EQ(text(*task, u"id"), record.key());
        EXPECT_EQ(text(*task, u"team"), record.team());
        NBTest::waitFor(Nembra::RequestHelpers::controllerJSON(api, account, record.path() << QStringLiteral("meta"), record.query()));
    }
    // The exact totals keep the loop from passing on too little: with no records at all, none of
    // the expectations inside it would run.
    EXPECT_EQ(tasks, 19);
    EXPECT_EQ(nodes, 18);

    // Searches the current records on each call and returns a copy, or nothing when web-qa is
    // absent.
    const auto node = [&]() -> std::optional<Nembra::WorkItemRecord> {
        for (const Nembra::WorkItemRecord& record : workspace->records())
            if (record.workflowNode() && record.key() == u"web-qa")
                return record;
        return std::nullopt;
    };
    ASSERT_TRUE(node() && node()->cancellable());
    EXPECT_EQ(NBTest::waitFor(Nembra::cancelTask(api, account, *node(), QStringLiteral("方案变了"), nullptr)),
              Nembra::CancellationProjection::Applied);
    // The match is on raw text, so key order and spacing count. Name and assignee are part of it,
    // which shows that cancelling changed the status and left those two in place.
    const QByteArray workflow = NBTest::waitFor(api.bytes(account, {QStringLiteral("projects"), QStringLiteral("web"), QStringLiteral("workflow")}));
    EXPECT_TRUE(workflow.contains(R"({"assignee":"@product-lead:nembra.local","id":"web-qa","name":"测试验收","status":"cancelled"})"))
        << workflow.toStdString();
}

TEST_F(DemoSeed, SavedCopiesAreListedAfterwards)
{
    signIn();
    const NBCore::AccountSession account = *workspace->session();
    NBCore::APIClient& api = workspace->api();
    const QString human = QStringLiteral("林晓");
    const NBCore::WorkspaceFile personal =
        NBTest::waitFor(api.saveToPersonal(account, human, NBCore::SaveDirectory::Task, QStringLiteral("周报.md"), "# 周报\n", "text/markdown"));
    // Only the page behind this cursor is fetched, so the new file has to appear on that one.
    const QByteArray listing = NBTest::waitFor(api.bytes(account, {QStringLiteral("humans"), human, QStringLiteral("files")},
                                                 {{QStringLiteral("cursor"), QStringLiteral("page-2")}}));
    // The name comes from the saved file as returned, not from the one passed in, so the check
    // follows whatever name the save settled on.
    EXPECT_TRUE(QString::fromUtf8(listing).contains(QStringLiteral("files/任务文件/") + personal.name)) << listing.toStdString();
    EXPECT_EQ(NBTest::waitFor(api.bytes(account, personal.path(), personal.query())), "# 周报\n");

}

TEST_F(DemoSeed, ArchivedRoomsHaveTheirNamesAndTaskOutputsTheSameDatesInEveryRun)
{
    signIn();
    const NBCore::AccountSession account = *workspace->session();
    NBCore::APIClient& api = workspace->api();
    for (const auto& [room, name] : {std::pair{"!spring-campaign:nembra.local", "春季活动群"}, std::pair{"!q2-retro:nembra.local", "二季度复盘"}}) {
        QString shown;
        // The last name event wins. If there is none, shown stays null and the comparison below
        // fails.
        for (const NBCore::MatrixEvent& event : NBTest::waitFor(api.roomState(account, QString::fromUtf8(room))))
            if (event.type() == u"m.room.name")
                shown = event.content().string(u"name").value_or(QString());
        EXPECT_EQ(shown, QString::fromUtf8(name));
    }
    // The first task of the board, on the first of the nine days the outputs are spread over.
    const QByteArray outputs = NBTest::waitFor(api.bytes(account, {QStringLiteral("tasks"), QStringLiteral("onboarding"), QStringLiteral("files")}));
    // The fixture hands the deployment the current time, yet this date is a literal: it matches on
    // any day only if the seeded dates don't follow the clock. Exactly three outputs must carry
    // it.
    EXPECT_EQ(QString::fromUtf8(outputs).count(QStringLiteral("\"updatedAt\":\"2024-12-20T10:00:00Z\"")), 3) << outputs.toStdString();
}

// A plain TEST, since reading the sample document needs neither a deployment nor a signed-in
// workspace.
TEST(DemoDocuments, TheSpreadsheetsSharedStringsAreUTF8)
{
    // Its shared strings are stored uncompressed, so their bytes stand in the file as they are.
    const QByteArray spreadsheet = NBFixture::sampleDocument(QStringLiteral("funnel.xlsx"));
    for (const char* text : {"步骤", "人数", "转化率", "访问", "注册", "激活", "付费"})
        EXPECT_TRUE(spreadsheet.contains(QByteArray(text))) << text;
    // Finding the right bytes above doesn't rule out a wrongly encoded copy elsewhere in the file,
    // so its absence is checked separately.
    EXPECT_FALSE(spreadsheet.contains(QStringLiteral("æ­¥éª¤").toUtf8()));
}
