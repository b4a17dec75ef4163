#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/ReviewCard/ReviewReport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace Nembra {

class Workspace;

// The ticks and the open state of the review cards of one workspace, by room, report version and block.
// Kept beside the workspace, so that a recycled delegate shows its own card's state, and an edit of the
// report (a new version) starts its card afresh. They belong to the account: another one, or none,
// starts every card afresh.
class ReviewCardStates : public QObject {
    Q_OBJECT
public:
    struct State {
        QSet<QString> chosen;
        bool expanded = true;
    };

    static ReviewCardStates& of(Workspace& workspace);
    State& state(const QString& room, const QString& version, int block);

signals:
    void cleared();

private:
    explicit ReviewCardStates(Workspace& workspace);
    QHash<QString, State> m_states;
    std::optional<QUuid> m_account;
};

// One review card: the report of one run block of an agent's message, its issues to tick and the
// button that puts them into the room's draft as a repair request. Made from the workspace and ids.
class ReviewCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
    Q_PROPERTY(int blockIndex READ blockIndex WRITE setBlockIndex NOTIFY inputsChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY reportChanged)
    // The report's title, else "审查报告".
    Q_PROPERTY(QString title READ title NOTIFY reportChanged)
    // "第 2 轮 · 需修订".
    Q_PROPERTY(QString meta READ meta NOTIFY reportChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY reportChanged)
    // Each issue: id, label, blocker, title, repro, owner.
    Q_PROPERTY(QVariantList issues READ issues NOTIFY reportChanged)
    // The user may follow the review: checkboxes and the button show.
    Q_PROPERTY(bool controls READ controls NOTIFY controlsChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY stateChanged)
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY stateChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY stateChanged)

public:
    explicit ReviewCardModel(QObject* parent = nullptr);

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    const QString& roomId() const { return m_room; }
    void setRoomId(const QString& room);
    const QString& messageId() const { return m_message; }
    void setMessageId(const QString& message);
    int blockIndex() const { return m_block; }
    void setBlockIndex(int block);

    bool valid() const { return m_report.has_value(); }
    QString title() const;
    QString meta() const;
    QString summary() const { return m_report ? m_report->summary : QString(); }
    QVariantList issues() const;
    bool controls() const { return m_controls; }
    bool expanded() const;
    void setExpanded(bool expanded);
    QStringList chosen() const;
    QString buttonText() const;

    Q_INVOKABLE void setChosen(const QString& issue, bool chosen);
    // Appends the ticked issues to the room's draft and clears the ticks, whether or not anything went in.
    Q_INVOKABLE void append();

signals:
    void workspaceChanged();
    void inputsChanged();
    void reportChanged();
    void controlsChanged();
    void stateChanged();

private:
    void findReport();
    void evaluateControls();
    ReviewCardStates::State* state() const;

    QPointer<Workspace> m_workspace;
    QString m_room;
    QString m_message;
    int m_block = -1;
    std::optional<NBCore::ChatMessage> m_shown;
    // The message's latest version: the card's identity.
    QString m_version;
    std::optional<ReviewReport> m_report;
    bool m_controls = false;
};

} // namespace Nembra
