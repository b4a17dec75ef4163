/*
 * Checks how a chat message is tied to a work record and which file it offers. linkedTask reads
 * the task from an assignment, an artifact or the message text and looks it up in a
 * TaskRecordIndex for the current room; task does the same for a collaboration link. chatFile then
 * chooses between a task output, the plain media of the message, and nothing. Results are turned
 * into short strings so that table rows can state them directly, with a label to name a failing
 * row.
 */
#include "Nembra/AgentCards/ChatLookups.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;

namespace {

// The room and agent ids are repeated literally inside the JSON texts below, so a change here has
// to be made there too.
const QString room = QStringLiteral("!here:x");
const QString agent = QStringLiteral("@agent:x");
// An artifact id must be 64 lower-case hex digits to count; this is the simplest one that passes.
const QString digest(64, u'a');

WorkItemRecord record(const QString& json)
{
    return WorkItemRecord(NBTest::jsonObject(json.toUtf8().constData()));
}

NBCore::ChatMessage message(const QString& content, const QString& sender = agent, const QString& body = QStringLiteral("r.csv"))
{
    return NBCore::ChatMessage({.id = "$m", .sender = sender, .body = body, .content = NBTest::jsonObject(content.toUtf8().constData())});
}

// The fields are spliced in as raw JSON members after "kind", so they must form a non-empty list
// with no comma at either end.
QString assignment(const char* fields)
{
    return QStringLiteral(R"({"dir.iruzud.coordination": {"channel_meta": {"sender_id": "@agent:x",
        "vortig_coordination": {"kind": "task_assigned", %1}}}})").arg(QLatin1String(fields));
}

// The key and title of the found record, or "-".
QString shown(const std::optional<WorkItemRecord>& found)
{
    return found ? found->key() + u'/' + found->title() : QStringLiteral("-");
}

} // namespace

TEST(ChatLookups, LinkedTaskFollowsTheUniquenessRule)
{
    const QString here = R"("room_id": "!here:x")";
    const QString source = R"("source_room_id": "!here:x")";
    const QString away = R"("room_id": "!away:x")";
    // where supplies a complete room member, and more is appended directly after it, so a
    // non-empty more has to begin with its own comma.
    const auto task = [](const char* key, const char* title, const QString& where, const char* more = "") {
        return record(QStringLiteral(R"({"task_id": "%1", "title": "%2", %3 %4})").arg(key, QString::fromUtf8(title), where, more));
    };
    // A record is found only when exactly one fits. In the first row both records have key T and
    // both count as being in this room, one through its source room, so neither is chosen. Empty
    // project and main task ids set no condition, while q against p excludes the record. An
    // artifact that names no team accepts a record of team g, but one naming h does not.
    const struct {
        const char* label;
        QList<WorkItemRecord> records;
        QString content;
        const char* found;
    } rows[] = {
        {"assignment in room and source room", {task("T", "a", here), task("T", "b", source)}, assignment(R"("task_id": "T")"), "-"},
        {"assignment on key and room alone", {task("T", "a", here)}, assignment(R"("task_id": "T", "main_task_id": "", "project_id": "")"), "T/a"},
        {"assignment of another project", {task("T", "a", here, R"(, "project_id": "p")")}, assignment(R"("task_id": "T", "project_id": "q")"), "-"},
        {"assignment elsewhere only", {task("T", "a", away)}, assignment(R"("task_id": "T")"), "-"},
        {"mentioned task, one elsewhere", {task("T", "a", away)}, R"({"dir.iruzud.task_artifact": {"taskId": "T"}, "x": 1})", "-"},
        {"artifact without taskId", {task("T", "a", here)}, R"({"dir.iruzud.task_artifact": {"name": "a.txt"}})", "-"},
        {"artifact of any team in room", {task("T", "a", here, R"(, "team_id": "g")")}, R"({"dir.iruzud.task_artifact": {"taskId": "T"}})", "T/a"},
        {"artifact of another team", {task("T", "a", here, R"(, "team_id": "g")")}, R"({"dir.iruzud.task_artifact": {"taskId": "T", "team": "h"}})", "-"},
    };
    // The index is built anew from the records of the row, so rows cannot affect each other.
    for (const auto& row : rows)
        EXPECT_EQ(shown(ChatLookups::linkedTask(message(row.content), room, TaskRecordIndex(row.records))),
                  QString::fromUtf8(row.found)) << row.label;

    // A mentioned task without an artifact: one record elsewhere; the one of this room among two; none of two here.
    const auto status = message(QStringLiteral(R"({"msgtype": "m.text"})"), agent, QStringLiteral("TASK_COMPLETED: T"));
    // The task key comes from the body here. This is looser than an assignment or artifact, for
    // which a sole record in another room is not enough.
    EXPECT_EQ(shown(ChatLookups::linkedTask(status, room, TaskRecordIndex({task("T", "a", away)}))), QStringLiteral("T/a"));
    EXPECT_EQ(shown(ChatLookups::linkedTask(status, room, TaskRecordIndex({task("T", "a", away), task("T", "b", here)}))),
              QStringLiteral("T/b"));
    // Being the source room ranks no lower than being the room itself, so the two records tie and
    // none is returned.
    EXPECT_EQ(shown(ChatLookups::linkedTask(status, room, TaskRecordIndex({task("T", "a", here), task("T", "b", source)}))),
              QStringLiteral("-"));

    // A collaboration link names key and room; the source room does not count.
    const CollaborationLink link{QStringLiteral("T"), room};
    EXPECT_EQ(shown(ChatLookups::task(link, TaskRecordIndex({task("T", "a", here)}))), QStringLiteral("T/a"));
    EXPECT_EQ(shown(ChatLookups::task(link, TaskRecordIndex({task("T", "a", source)}))), QStringLiteral("-"));
}

TEST(ChatLookups, ChatFileOffersTaskOutputsOnlyWhenEverythingHolds)
{
    const TaskRecordIndex index({record(R"({"task_id": "T", "title": "报告", "room_id": "!here:x", "team_id": "g"})"),
                                 record(R"({"task_id": "W", "room_id": "!here:x", "task_kind": "workflow"})")});
    const QSet<QString> agents{agent};
    // Builds a file message whose artifact refers to task T. The info size of 7 differs from the
    // 2048 used in the rows, so the result shows which of the two sizes was taken.
    const auto artifact = [&](const QString& fields, const char* msgtype = "m.file", const char* body = "r.csv") {
        return QStringLiteral(R"({"msgtype": "%1", "body": "%2", "url": "mxc://x/media", "info": {"size": 7},
            "dir.iruzud.task_artifact": {"taskId": "T", "artifactId": "%3", "version": "%3", %4}})")
            .arg(QLatin1String(msgtype), QString::fromUtf8(body), digest, fields);
    };
    // "task:path:size", "media:name:size" or "-".
    const auto describe = [](const std::optional<WorkFile>& file) {
        // No file is a result of its own, distinct from falling back to the media.
        if (!file)
            return QStringLiteral("-");
        const QString kind = file->task() ? QStringLiteral("task") : QStringLiteral("media");
        return QStringLiteral("%1:%2:%3").arg(kind, file->path).arg(file->size);
    };
    // A task output needs a file message from an agent, kind "output", and a clean relative name
    // whose last segment equals the body: out/r.csv fits r.csv, r.csv/out does not. If one of
    // these fails, the media is offered. A missing artifact size falls back to 7, but one of the
    // wrong type gives 0. Boolean true in sensitive changes the rules: without a team nothing is
    // offered, not even the media, and with team g the task file is offered despite its kind and
    // message type. The string "true" does not count as sensitive.
    const struct {
        const char* label;
        QString content;
        QString sender;
        const char* file;
    } rows[] = {
        {"a published output", artifact(R"("name": "out/r.csv", "kind": "output", "size": 2048)"), agent, "task:out/r.csv:2048"},
        {"size from the media", artifact(R"("name": "out/r.csv", "kind": "output")"), agent, "task:out/r.csv:7"},
        {"size of the wrong type", artifact(R"("name": "out/r.csv", "kind": "output", "size": "2048")"), agent, "task:out/r.csv:0"},
        {"another name", artifact(R"("name": "r.csv/out", "kind": "output")"), agent, "media:r.csv:7"},
        {"not an output", artifact(R"("name": "out/r.csv", "kind": "draft")"), agent, "media:r.csv:7"},
        {"not a file message", artifact(R"("name": "out/r.csv", "kind": "output")", "m.text"), agent, "media:r.csv:7"},
        {"from a person", artifact(R"("name": "out/r.csv", "kind": "output")"), QStringLiteral("@me:x"), "media:r.csv:7"},
        {"a .. segment", artifact(R"("name": "../r.csv", "kind": "output")"), agent, "media:r.csv:7"},
        {"a leading /", artifact(R"("name": "/r.csv", "kind": "output")"), agent, "media:r.csv:7"},
        {"sensitive without team", artifact(R"("name": "s.txt", "sensitive": true)"), agent, "-"},
        {"sensitive with team", artifact(R"("name": "s.txt", "sensitive": true, "team": "g", "kind": "x")", "m.text"), agent, "task:s.txt:0"},
        {"sensitive as a string", artifact(R"("name": "out/r.csv", "sensitive": "true", "kind": "output")"), agent, "task:out/r.csv:7"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(describe(ChatLookups::chatFile(message(row.content, row.sender), room, index, agents)),
                  QString::fromUtf8(row.file)) << row.label;

    // An artifact id of upper-case digits, or of 63, is no task output.
    for (const QString& id : {QString(64, u'A'), QString(63, u'a')}) {
        // Starts from content that would give task:out/r.csv:7, so the media result below comes
        // from the changed id alone.
        QString content = artifact(R"("name": "out/r.csv", "kind": "output")");
        // The search text must match the spacing of the artifact template exactly; otherwise
        // nothing is replaced and the check fails. The version keeps the original digest.
        content.replace(QStringLiteral(R"("artifactId": ")") + digest, QStringLiteral(R"("artifactId": ")") + id);
        EXPECT_EQ(describe(ChatLookups::chatFile(message(content), room, index, agents)), QStringLiteral("media:r.csv:7"));
    }
}
