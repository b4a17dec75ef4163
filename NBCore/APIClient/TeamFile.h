#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace NBCore {

struct Team;

// The two folders that saved copies go to, named by their raw values.
enum class SaveDirectory { Chat, Task };

// "聊天附件" or "任务文件".
QString rawValue(SaveDirectory directory);
// Exactly one of the two raw values, nothing else.
std::optional<SaveDirectory> saveDirectory(const QString& rawValue);
// The name a copy was saved under: [folder, UUID text + "-" + name] gives name; anything else none.
std::optional<QString> savedName(const QStringList& components);

// One entry of a team's shared files in the dashboard's collaboration storage.
struct TeamFile {
    // The team's `name`, as the dashboard's `team` parameter takes it.
    QString team;
    // "teams/" + the team's title + "/shared/".
    QString root;
    // The path below the root, the entry's own name last.
    QStringList components;
    bool directory = false;
    std::optional<qint64> size;

    // The last component; "" without components.
    QString name() const;
    // The components joined by "/", the dashboard's key of the entry.
    QString key() const;
    // root + key, with a final "/" for a folder.
    QString id() const;
    QString displayName() const;

    // The one rule for every path segment sent to the dashboard: a safe file name without control
    // characters (below U+0020, or U+007F).
    static bool valid(QStringView segment);
    // Every segment passes the rule.
    static bool valid(const QStringList& segments);
    // The storage root of a team's shared files.
    static QString rootOf(const Team& team);

    bool operator==(const TeamFile&) const = default;
};

size_t qHash(const TeamFile& file, size_t seed = 0);

} // namespace NBCore
