#pragma once

#include "Nembra/Workspace/RoomOperation.h"
#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace Nembra {

class Workspace;

// The "任务操作" menu of one task room: cancelling its unfinished tasks with a reason, and archiving,
// restoring or deleting the room. Every choice opens a confirmation first; a confirmed action runs under
// the workspace's busy flag, leaves its outcome in the task notice, and ends with a refresh of the
// resources and the creator's reload, as long as the same account stays signed in.
class TaskActions : public QObject {
    Q_OBJECT
    // Whether any item applies; with none the menu draws nothing.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // The items in order, each {action: "cancel" or an operation's raw value, text, destructive}.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY reasonChanged)
    // The reason holds more than white space, which "确认取消" needs.
    Q_PROPERTY(bool reasonGiven READ reasonGiven NOTIFY reasonChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY alertChanged)
    Q_PROPERTY(QString cancelMessage READ cancelMessage NOTIFY alertChanged)
    // The raw value of the operation whose confirmation is shown, else "".
    Q_PROPERTY(QString operation READ operationName NOTIFY alertChanged)
    Q_PROPERTY(QString operationTitle READ operationTitle NOTIFY alertChanged)
    Q_PROPERTY(QString operationMessage READ operationMessage NOTIFY alertChanged)

public:
    using Reload = std::function<QCoro::Task<>()>;

    explicit TaskActions(QObject* parent = nullptr);

    void setWorkspace(Workspace* workspace);
    Workspace* workspace() const;
    void setRoom(const QString& room);
    void setTitle(const QString& title);
    void setPermissions(const NBCore::JSONObject& permissions);
    // The tasks the user may cancel, in the creator's order.
    void setTargets(const QList<WorkItemRecord>& targets);
    void setReload(Reload reload) { m_reload = std::move(reload); }

    bool shown() const;
    bool enabled() const;
    QVariantList items() const;
    bool allowed(RoomOperation operation) const;
    const QString& reason() const { return m_reason; }
    void setReason(const QString& reason);
    bool reasonGiven() const { return !m_reason.trimmed().isEmpty(); }
    bool cancelling() const { return m_cancelling; }
    QString cancelMessage() const;
    QString operationName() const;
    QString operationTitle() const;
    QString operationMessage() const;

    // Opens the confirmation of an item; "cancel" snapshots the targets it will name and cancel.
    Q_INVOKABLE void choose(const QString& action);
    // Closes whichever confirmation is shown; the reason stays for the next time.
    Q_INVOKABLE void dismiss();
    // Closes the confirmation shown and starts its action.
    Q_INVOKABLE void confirm();

    // Cancels the targets one after another; stops at the first failure, which goes to the error alert.
    QCoro::Task<> cancel(QList<WorkItemRecord> targets, QString reason);
    // Archives, restores or deletes the room; a deletion skips the creator's reload.
    QCoro::Task<> modify(RoomOperation operation);

signals:
    void changed();
    void reasonChanged();
    void alertChanged();

private:
    QList<WorkItemRecord> records() const;

    QPointer<Workspace> m_workspace;
    QString m_room;
    QString m_title;
    NBCore::JSONObject m_permissions;
    QList<WorkItemRecord> m_targets;
    Reload m_reload;
    QString m_reason;
    std::optional<RoomOperation> m_operation;
    bool m_cancelling = false;
    QList<WorkItemRecord> m_confirmed;
};

} // namespace Nembra
