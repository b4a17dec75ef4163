/*
 * Builds made-up file data for benchmarks purely from loop indices, so equal arguments give equal
 * data on every run. Two of the functions return lists of work files ready for use, while the
 * third returns serialized JSON, which its consumer has to parse first. They share no state and
 * can be called in any order.
 */
#pragma once

#include "Nembra/Dashboard/WorkFile.h"
#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

namespace NBBench {

// A personal store of `count` files, `perFolder` to a folder, in folders three levels deep.
inline QList<Nembra::WorkFile> personalStore(int count, int perFolder = 50)
{
    QList<Nembra::WorkFile> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The folder number's digits become the three levels: with 50 to a folder, file 6790 is in
        // folder 135, giving 项目1/阶段3/批次5/文件6790.csv. `perFolder` must not be zero, since it
        // divides here.
        const int folder = i / perFolder;
        const QString path = QStringLiteral("项目%1/阶段%2/批次%3/文件%4.%5")
                                 .arg(folder / 100)
                                 .arg(folder / 10 % 10)
                                 .arg(folder % 10)
                                 .arg(i)
                                 .arg(i % 3 == 0 ? QStringLiteral("pdf") : QStringLiteral("csv"));
        files.append(Nembra::WorkFile{.source = Nembra::WorkFile::Personal{QStringLiteral("Alice")}, .path = path,
                                      .size = 1000 + i, .date = QStringLiteral("2024-%1-01").arg(1 + i % 12, 2, 10, QChar(u'0'))});
    }
    return files;
}

// The outputs of `tasks` tasks in `projects` projects, `perTask` files each.
inline QList<Nembra::WorkFile> taskOutputs(int tasks, int perTask, int projects)
{
    QList<Nembra::WorkFile> files;
    files.reserve(tasks * perTask);
    for (int t = 0; t < tasks; ++t) {
        // Team and project cycle separately, so one project can span teams: with three projects,
        // tasks 2 and 5 share p2 but belong to team2 and team1. `projects` must not be zero.
        const Nembra::WorkItemRecord record(NBCore::JSONObject{
            {QStringLiteral("task_id"), QStringLiteral("t%1").arg(t)},
            {QStringLiteral("team_id"), QStringLiteral("team%1").arg(t % 4)},
            {QStringLiteral("project_id"), QStringLiteral("p%1").arg(t % projects)},
            {QStringLiteral("project_title"), QStringLiteral("项目 %1").arg(t % projects)},
            {QStringLiteral("title"), QStringLiteral("任务 %1").arg(t)}});
        // Paths repeat from task to task, so only the record tells two out/0.md files apart. The
        // remainder by 28 keeps the day between 01 and 28.
        for (int f = 0; f < perTask; ++f) {
            files.append(Nembra::WorkFile{.source = Nembra::WorkFile::Task{record, {}},
                                          .path = QStringLiteral("out/%1.md").arg(f),
                                          .date = QStringLiteral("2024-12-%1").arg(1 + (t + f) % 28, 2, 10, QChar(u'0'))});
        }
    }
    return files;
}

// The body of a team folder listing with `count` direct entries under `prefix`.
inline QByteArray teamFolder(int count, const QString& prefix)
{
    NBCore::JSONArray objects;
    for (int i = 0; i < count; ++i) {
        // Entries 0, 10, 20 and so on are folders, marked both by `isPrefix` and by the key's
        // closing slash. The prefix is joined as given, so it must bring its own separator.
        const bool folder = i % 10 == 0;
        objects.append(NBCore::JSONObject{
            {QStringLiteral("key"), prefix + QStringLiteral("条目%1").arg(i) + (folder ? QStringLiteral("/") : QStringLiteral(".txt"))},
            {QStringLiteral("isPrefix"), folder},
            {QStringLiteral("size"), double(i)},
            {QStringLiteral("lastModified"), QStringLiteral("2024-12-01T00:00:00Z")}});
    }
    return NBCore::JSONValue(NBCore::JSONObject{{QStringLiteral("root"), QStringLiteral("teams/beta/shared/")},
                                                {QStringLiteral("objects"), objects}})
        .serialize();
}

} // namespace NBBench
