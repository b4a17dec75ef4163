#pragma once

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Conversation/ContextUsage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Models/AccountSession.h"
#include "Nembra/ContextMeter/ContextRows.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Requests/Clock.h"
#include "Nembra/Requests/ConnectionToken.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

namespace Nembra {

// The context gauge of one room for one account and one set of agents: what it knows of each agent's
// context window, the one request or polling job per agent, and the panel's texts and rows. A new
// account, room or set of agents makes a new control.
class ContextControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool group READ group CONSTANT)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    // The leading agent's usage: its share (-1 when unknown) and band (-1 when none).
    Q_PROPERTY(double fraction READ fraction NOTIFY stateChanged)
    Q_PROPERTY(int band READ band NOTIFY stateChanged)
    Q_PROPERTY(bool opened READ opened WRITE setOpened NOTIFY openedChanged)
    Q_PROPERTY(bool confirming READ confirming NOTIFY stateChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY stateChanged)
    Q_PROPERTY(QString confirmAgent READ confirmAgent NOTIFY stateChanged)
    Q_PROPERTY(QString confirmName READ confirmName NOTIFY stateChanged)
    Q_PROPERTY(QVariantList confirmPictures READ confirmPictures NOTIFY stateChanged)
    Q_PROPERTY(QString confirmTiming READ confirmTiming NOTIFY stateChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY stateChanged)
    Q_PROPERTY(QString footnote READ footnote NOTIFY stateChanged)
    // More agents than the panel shows without scrolling.
    Q_PROPERTY(bool scrolls READ scrolls CONSTANT)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

public:
    enum class Phase { Active, Inactive, Background };
    Q_ENUM(Phase)

    static constexpr const char* estimate = "预计用时几秒到几十秒，长对话可能需要几分钟。";

    // `ids` is never empty: without covered agents there is no gauge.
    ContextControl(NBCore::APIClient& api, NBCore::AccountSession session, NBCore::ChatRoom room, QStringList ids,
                   bool group, std::shared_ptr<Clock> clock, Phase phase, QObject* parent = nullptr);
    ~ContextControl() override;

    const QStringList& ids() const { return m_ids; }
    bool group() const { return m_group; }
    // The covered agents, highest usage first; unknown usage last; ties in id order.
    const QStringList& ordered() const { return m_order; }
    QString name(const QString& agent) const { return m_names.value(agent, agent); }
    QString hint() const;
    double fraction() const;
    int band() const;
    bool opened() const { return m_opened; }
    void setOpened(bool value);
    bool confirming() const;
    QString confirmTitle() const;
    QString confirmAgent() const;
    QString confirmName() const;
    QVariantList confirmPictures() const;
    QString confirmTiming() const;
    QString confirmLabel() const;
    QString footnote() const;
    bool scrolls() const { return m_ids.size() > 6; }
    QAbstractItemModel* rows() { return &m_rows; }

    const QHash<QString, NBCore::ChatContextUsage>& values() const { return m_values; }
    bool running(const QString& agent) const { return m_jobs.contains(agent); }
    bool writing(const QString& agent) const { return m_writing.contains(agent); }
    bool failed(const QString& agent) const { return m_failures.contains(agent); }
    bool completed(const QString& agent) const { return m_completed.contains(agent); }
    const std::optional<QString>& target() const { return m_target; }

    // The trigger: opens the panel in list mode and reads every agent again.
    Q_INVOKABLE void press();
    Q_INVOKABLE void refresh();
    // The row's action control was pressed.
    Q_INVOKABLE void act(const QString& agent);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissConfirmation();

    void setPhase(Phase phase);
    // The room's members as they are now: a renamed agent goes by its new name.
    void setMembers(const QHash<QString, QString>& members);
    // The covered agents' faces, as the room and the deployment's lists give them now.
    void setPictures(const QHash<QString, Portrait>& pictures);
    QList<Portrait> pictures(const QString& agent) const;
    // The room's active runs; an agent whose run started or ended is read again.
    void setRuns(const QList<Execution>& runs);

    void request(const QString& agent, std::optional<NBCore::ContextAction> action, bool afterReply = false);
    void stop();
    // Takes a job's reply for the agent into the state the gauge and the panel show.
    void receive(const QString& agent, const std::optional<NBCore::ContextAction>& action, const NBCore::ChatContextUsage& reply);

signals:
    void stateChanged();
    void openedChanged();

private:
    QCoro::Task<void> job(QString agent, std::optional<NBCore::ContextAction> action, bool afterReply,
                          std::shared_ptr<ConnectionToken> token);
    void fail(const QString& agent);
    void changed();
    QStringList order() const;
    const NBCore::ChatContextUsage* leading() const;
    ContextRows::Row row(const QString& agent) const;

    NBCore::APIClient& m_api;
    NBCore::AccountSession m_session;
    NBCore::ChatRoom m_room;
    QStringList m_ids;
    bool m_group;
    std::shared_ptr<Clock> m_clock;
    Phase m_phase;
    // Fixed by the room's members and the covered agents.
    QHash<QString, QString> m_names;
    QHash<QString, Portrait> m_pictures;
    QStringList m_order;
    QList<Execution> m_runs;
    bool m_runsSeen = false;

    QHash<QString, NBCore::ChatContextUsage> m_values;
    QHash<QString, std::shared_ptr<ConnectionToken>> m_jobs;
    QSet<QString> m_writing;
    QSet<QString> m_failures;
    QSet<QString> m_completed;
    bool m_opened = false;
    std::optional<QString> m_target;
    ContextRows m_rows;
};

} // namespace Nembra
