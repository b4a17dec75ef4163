#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "Nembra/Portraits/PeoplePortraits.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Library/FileRowModel.h"
#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

namespace Nembra {

// One row of a details tab. Members: name, id, role. Tasks: title, owner and team, stage, progress.
// Files: file name, file detail, sender and time. Activity: sender, preview, date.
struct RoomInfoRow {
    QString key = {};
    QString title = {};
    QString detail = {};
    QString side = {};
    QString note = {};
    // A symbol name of the icon table.
    QString symbol = {};
    QString label = {};
    QList<Portrait> pictures = {};

    bool operator==(const RoomInfoRow&) const = default;
    static QList<int> changedRoles(const RoomInfoRow& old, const RoomInfoRow& next);
};

class RoomInfoRows : public RowListModel<RoomInfoRow> {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, DetailRole, SideRole, NoteRole, SymbolRole, LabelRole, PicturesRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

namespace RoomInfoRules {

inline const QStringList tabs{QStringLiteral("成员"), QStringLiteral("任务"), QStringLiteral("文件"), QStringLiteral("活动")};

// The tab whose content shows: the value itself when it is one of the four titles, else "成员".
QString shownTab(const QString& tab);

// What the roles of a room's members are read from, indexed once per derivation.
class MemberDirectory {
public:
    MemberDirectory(PeoplePortraits people, const QList<NBCore::JSONObject>& managers,
                    const QList<NBCore::JSONObject>& teams, QString user, std::optional<QString> profileName,
                    const QString& room);

    // "团队助手", "平台助手" or "Worker" for an agent; "团队管理员", "你" or "成员" for a person.
    QString role(const QString& id) const;

private:
    PeoplePortraits m_people;
    QSet<QString> m_managerIDs;
    QSet<QString> m_leaderNames;
    // The teams whose group or leader room is this room.
    QList<NBCore::JSONObject> m_roomTeams;
    QString m_user;
    std::optional<QString> m_profileName;
};

// "2 / 5 个节点", or empty without a total.
QString progressText(int done, std::optional<int> total);
// Owner and team without the empty ones, joined by " · ".
QString ownerLine(const WorkItemRecord& task);
// The message body; without one the attachment's name; without that "执行过程".
QString activityPreview(const QString& body, const std::optional<QString>& attachment);

} // namespace RoomInfoRules

} // namespace Nembra
