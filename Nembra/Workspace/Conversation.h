#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace Nembra {

// One entry of the room list. Identified by `id`; created only by the workspace's room list.
struct Conversation {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(bool assistant MEMBER assistant CONSTANT)
    Q_PROPERTY(QString group READ group CONSTANT)

public:
    QString id;
    QString title;
    // The group label, optionally followed by " · " and a detail.
    QString subtitle;
    // Team assistant chats and platform assistant (manager) chats.
    bool assistant = false;

    // The part of the subtitle before the first " · ", by which the room list groups its entries.
    QString group() const { return subtitle.section(QStringLiteral(" · "), 0, 0); }

    bool operator==(const Conversation&) const = default;
};

// Whose proactive assistant reminders a room addresses.
struct ReminderScope {
    enum class Kind { Manager, Team };
    Kind kind;
    // The manager's or the team's name.
    QString name;

    bool operator==(const ReminderScope&) const = default;

    // The one query item that names the scope to the controller: "manager" or "team" = the name.
    QMap<QString, QString> query() const
    {
        return {{kind == Kind::Manager ? QStringLiteral("manager") : QStringLiteral("team"), name}};
    }
};

inline size_t qHash(const ReminderScope& scope, size_t seed = 0)
{
    return qHashMulti(seed, int(scope.kind), scope.name);
}

} // namespace Nembra

Q_DECLARE_METATYPE(Nembra::Conversation)
