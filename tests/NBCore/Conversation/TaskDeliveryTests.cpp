/*
 * Checks how a delivered file's task and name are read from a message, and how the board row for
 * such a delivery is found. The lookup goes from the delivery's task to a task record of the same
 * room and from there to a board row; a record that is an execution step leads on to its main
 * task. Where a link is missing or double, the answer is empty.
 */
#include "NBCore/Conversation/TaskDelivery.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

const QString room = QStringLiteral("!room:srv");

TaskRecord record(const QString& task, const std::optional<QString>& roomID, const std::optional<QString>& kind = std::nullopt,
                  const std::optional<QString>& mainTask = std::nullopt, const std::optional<QString>& title = std::nullopt)
{
    TaskRecord result;
    result.task_id = task;
    result.room_id = roomID;
    result.task_kind = kind;
    result.main_task_id = mainTask;
    result.title = title;
    // Equals the default team of row(), so the two agree unless a test asks for something else
    // there.
    result.team_id = QStringLiteral("team");
    return result;
}

BoardTask row(const QString& task, const std::optional<QString>& roomID, const std::optional<QString>& team = QStringLiteral("team"))
{
    BoardTask result;
    result.taskID = task;
    result.roomID = roomID;
    result.teamID = team;
    return result;
}

} // namespace

TEST(TaskDelivery, ResolvesAgainstTheBoard)
{
    const TaskDelivery delivered{"T1", "docs/report.md"};
    const BoardTask board = row("T1", room);
    EXPECT_EQ(resolveDelivery(delivered, room, {record("T1", room)}, {board}), (DeliveryTarget{board, std::nullopt}));
    // A record may carry the room id behind the prefix room: and still match.
    EXPECT_EQ(resolveDelivery(delivered, room, {record("T1", "room:" + room)}, {board}), (DeliveryTarget{board, std::nullopt}));
    // The board row must carry the bare room id, and the team must agree.
    EXPECT_FALSE(resolveDelivery(delivered, room, {record("T1", room)}, {row("T1", "room:" + room)}));
    EXPECT_FALSE(resolveDelivery(delivered, room, {record("T1", room)}, {row("T1", room, std::nullopt)}));
    // Ambiguity gives nothing.
    EXPECT_FALSE(resolveDelivery(delivered, room, {record("T1", room), record("T1", "room:" + room)}, {board}));
    EXPECT_FALSE(resolveDelivery(delivered, room, {record("T1", room)}, {board, board}));
    // A record from another room does not count, even though the board row fits.
    EXPECT_FALSE(resolveDelivery(delivered, room, {record("T1", "!other:srv")}, {board}));

    // A step of an execution resolves to its main task's row, with the step as node.
    const TaskDelivery step{"S1", "out.csv"};
    const BoardTask main = row("M1", room);
    EXPECT_EQ(resolveDelivery(step, room, {record("S1", room, "execution", "M1", "清洗数据")}, {main}),
              (DeliveryTarget{main, QStringLiteral("清洗数据")}));
    // Without a title, the step's own task id serves as the node.
    EXPECT_EQ(resolveDelivery(step, room, {record("S1", room, "execution", "M1")}, {main}), (DeliveryTarget{main, QStringLiteral("S1")}));
    // An execution that names no main task leads nowhere, although M1 is on the board.
    EXPECT_FALSE(resolveDelivery(step, room, {record("S1", room, "execution")}, {main}));
}

TEST(TaskDelivery, DeliveredFileOfAMessage)
{
    const auto message = [](const char* content) { return NBTest::message("$f", "@agent:srv", 1, content); };
    // The last part of the artifact's path has to equal the file's name, here file.md, while the
    // delivery keeps the full path.
    EXPECT_EQ(delivery(message(R"({"msgtype":"m.file","body":"file.md","url":"mxc://srv/x","filename":"file.md",
        "dir.iruzud.task_artifact":{"kind":"output","taskId":"T1","name":"dir/file.md"}})")),
              (TaskDelivery{"T1", "dir/file.md"}));
    // An input file is not a delivery, even if the rest matches.
    EXPECT_FALSE(delivery(message(R"({"msgtype":"m.file","body":"file.md","url":"mxc://srv/x","filename":"file.md",
        "dir.iruzud.task_artifact":{"kind":"input","taskId":"T1","name":"dir/file.md"}})")));
    // An empty task id counts as none.
    EXPECT_FALSE(delivery(message(R"({"msgtype":"m.file","body":"file.md","url":"mxc://srv/x","filename":"file.md",
        "dir.iruzud.task_artifact":{"kind":"output","taskId":"","name":"file.md"}})")));
    // other.md differs from file.md, so the artifact is not taken to describe this file.
    EXPECT_FALSE(delivery(message(R"({"msgtype":"m.file","body":"file.md","url":"mxc://srv/x","filename":"file.md",
        "dir.iruzud.task_artifact":{"kind":"output","taskId":"T1","name":"dir/other.md"}})")));
}
