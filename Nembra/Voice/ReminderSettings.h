#pragma once

#include "NBCore/APIClient/Cancellation.h"
#include "Nembra/Voice/Reminders.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace Nembra {

class Workspace;

// The reminder form of one assistant conversation for one scope: the settings last read, the switch and
// minutes being edited, and the one read or write at a time. Another scope takes a new form.
class ReminderSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(QString minutes READ minutes WRITE setMinutes NOTIFY stateChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY stateChanged)

public:
    static constexpr const char* hint = "请输入 0.5 至 525600 分钟";

    ReminderSettings(Workspace* workspace, QString room, ReminderScope scope, QObject* parent = nullptr);
    ~ReminderSettings() override;

    const ReminderScope& scope() const { return m_scope; }
    const std::optional<ReminderContext>& view() const { return m_view; }
    bool loaded() const { return m_view.has_value(); }
    const QString& minutes() const { return m_minutes; }
    void setMinutes(const QString& minutes);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    // What "保存" would send; none while nothing is loaded or the minutes do not read as a number in range.
    std::optional<NBCore::JSONObject> changes() const;
    bool canSave() const { return changes().has_value(); }
    // The progress row's text while busy, else empty.
    QString progress() const;

    // The load of a form that appears; disappear() drops its reply.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void save();
    Q_INVOKABLE void reload();

    // Reads (no changes) or writes the settings. Stops without a trace when nobody is signed in, another
    // update runs or the room's scope is no longer this form's; drops a reply after `cancel` or an
    // account change.
    QCoro::Task<> update(std::optional<NBCore::JSONObject> changes,
                         std::shared_ptr<NBCore::Cancellation> cancel = nullptr);

signals:
    void stateChanged();

private:
    QPointer<Workspace> m_workspace;
    QString m_room;
    ReminderScope m_scope;
    std::optional<ReminderContext> m_view;
    QString m_minutes;
    bool m_enabled = false;
    bool m_busy = false;
    QString m_message;
    std::shared_ptr<NBCore::Cancellation> m_appearing;
};

} // namespace Nembra
