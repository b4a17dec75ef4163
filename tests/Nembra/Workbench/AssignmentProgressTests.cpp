/*
 * Checks how AssignmentProgress sums up a task from a flat listing of work items: how many
 * sub-tasks are done, how many there are, whether the task awaits review, and which sub-task is
 * current. Each case gives the records as JSON, and one parameterised test builds the listing and
 * compares the four results. The cases fix which records count as sub-tasks and which one is
 * preferred as current.
 */
#include "Nembra/Workbench/AssignmentProgress.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::jsonObject;

namespace {

WorkItemRecord record(const char* text)
{
    return WorkItemRecord(jsonObject(text));
}

// The task most cases share. A sub-task names "t" as its parent and has the same team: in
// "OthersAreNotSubtasks" one record fails on the team and the other on the parent, so neither is
// counted though both are done.
const char* parent = R"({"task_id":"t","team_id":"a","project_id":"p","status":"in_progress"})";

} // namespace

// `complete` says whether the listing is whole. If it is not, more sub-tasks may exist, and
// `total` stays empty unless the task is a project summary.
struct ProgressCase {
    // Becomes part of the test's name, where gtest accepts no spaces or punctuation, and must
    // differ from case to case.
    const char* name;
    const char* task;
    QList<const char*> subtasks;
    bool complete;
    int done;
    std::optional<int> total;
    bool awaitingReview;
    // The key of the current sub-task, empty for none.
    const char* current;
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, SummarisesTheSubtasks)
{
    const ProgressCase& c = GetParam();
    // The task itself heads the listing, as one item among the others. It must not be counted as
    // its own sub-task: with no further records, nothing is done and there is no total.
    QList<WorkItemRecord> records{record(c.task)};
    for (const char* subtask : c.subtasks)
        records.append(record(subtask));
    const AssignmentProgress progress(records.first(), records, c.complete);
    EXPECT_EQ(progress.done, c.done);
    EXPECT_EQ(progress.total, c.total);
    EXPECT_EQ(progress.awaitingReview, c.awaitingReview);
    // No current sub-task is compared as an empty text; QString treats null and empty as equal
    // here.
    EXPECT_EQ(progress.current ? progress.current->key() : QString(), QString::fromUtf8(c.current));
}

// In "WaitingWithOpenDependency", s1 depends on s3, which failed, so it cannot start; s2 depends
// on s4, which is done, so s2 is current, with 1 of 4 done. "AllDoneAwaitsReview" counts
// "succeeded" like "done" and reaches 2 of 2, so review is due. "ProjectSummaryKnowsItsTotal" gets
// 1 of 1 even from an incomplete listing. Once the task itself is done, a sub-task still running
// is no longer shown as current.
INSTANTIATE_TEST_SUITE_P(
    AssignmentProgress, Progress,
    ::testing::Values(
        ProgressCase{"NoSubtasks", parent, {}, true, 0, std::nullopt, false, ""},
        ProgressCase{"OthersAreNotSubtasks", parent,
                     {R"({"task_id":"x","team_id":"b","project_id":"p","parent_task_id":"t","status":"done"})",
                      R"({"task_id":"y","team_id":"a","project_id":"p","parent_task_id":"u","status":"done"})"},
                     true, 0, std::nullopt, false, ""},
        ProgressCase{"TotalOnlyWhenTheListingIsComplete", parent,
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"done"})",
                      R"({"task_id":"s2","team_id":"a","project_id":"p","parent_task_id":"t","status":"running"})"},
                     false, 1, std::nullopt, false, "s2"},
        ProgressCase{"ProjectSummaryKnowsItsTotal",
                     R"({"task_id":"t","team_id":"a","project_id":"p","task_kind":"project-summary","status":"running"})",
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"done"})"},
                     false, 1, 1, true, ""},
        ProgressCase{"AllDoneAwaitsReview", parent,
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"done"})",
                      R"({"task_id":"s2","team_id":"a","project_id":"p","parent_task_id":"t","status":"succeeded"})"},
                     true, 2, 2, true, ""},
        ProgressCase{"FinishedTaskHasNoCurrent",
                     R"({"task_id":"t","team_id":"a","project_id":"p","status":"done"})",
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"running"})"},
                     true, 0, 1, false, ""},
        // Review before work under way, work under way before a ready start.
        ProgressCase{"ReviewComesFirst", parent,
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"running"})",
                      R"({"task_id":"s2","team_id":"a","project_id":"p","parent_task_id":"t","status":"review"})"},
                     true, 0, 2, false, "s2"},
        ProgressCase{"RunningBeforeWaiting", parent,
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"waiting"})",
                      R"({"task_id":"s2","team_id":"a","project_id":"p","parent_task_id":"t","status":"running"})"},
                     true, 0, 2, false, "s2"},
        // A waiting sub-task starts only once all it depends on is done.
        ProgressCase{"WaitingWithOpenDependency", parent,
                     {R"({"task_id":"s1","team_id":"a","project_id":"p","parent_task_id":"t","status":"waiting",
                         "depends_on":["s3"]})",
                      R"({"task_id":"s2","team_id":"a","project_id":"p","parent_task_id":"t","status":"waiting",
                         "depends_on":["s4"]})",
                      R"({"task_id":"s3","team_id":"a","project_id":"p","parent_task_id":"t","status":"failed"})",
                      R"({"task_id":"s4","team_id":"a","project_id":"p","parent_task_id":"t","status":"done"})"},
                     true, 1, 4, false, "s2"}),
    [](const auto& info) { return std::string(info.param.name); });
