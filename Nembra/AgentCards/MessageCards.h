#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>

#include <optional>

namespace Nembra {

class Workspace;

// The task assignment card of a message: its lines, worked out from the task and the workspace.
struct AssignmentTerms {
    QString title;
    // "等待负责人验收", else the task's stage.
    QString stage;
    // "… 派发给 …", "… 派发", "负责人 · …", or empty.
    QString dispatch;
    // The sub-task under way: its stage, " · " and its title.
    QString current;
    bool progressShown = false;
    int done = 0;
    int total = 0;
    QString progress;
    bool roomLine = false;
    // "来源 · 本会话", or empty.
    QString sourceText;
    bool sourceButton = false;
    bool collaborationButton = false;

    bool operator==(const AssignmentTerms&) const = default;
};

// A run block shown under the message: a progress group with its rows, or a review report's title.
struct CardBlock {
    enum class Kind { Progress, Review };
    Kind kind = Kind::Progress;
    // The block's position among the message's blocks.
    qsizetype position = 0;
    QString label = {};
    // Name and stage of each row; none means the block shows as formatted JSON.
    QList<std::pair<QString, QString>> rows = {};
    QString json = {};
    // A review card's identity: the message's newest version in the feed.
    QString identity = {};

    bool operator==(const CardBlock&) const = default;
};

AssignmentTerms presentAssignment(const WorkItemRecord& task, const NBCore::ChatMessage& message,
                                  const QString& room, const Workspace& workspace);
// The progress groups and review reports among the message's blocks, in block order.
QList<CardBlock> cardBlocks(const NBCore::ChatMessage& message, const QString& feedVersion);

// The cards an agent's message carries below its text: the task card or the pending-assignment row, then
// its progress groups and review reports. Kept by the room view per message, so that which groups are
// open outlives recycled delegates; computed again whenever the workspace's records or the message change.
class MessageCards : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool assignment READ assignment NOTIFY assignmentChanged)
    Q_PROPERTY(QString title READ title NOTIFY assignmentChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY assignmentChanged)
    Q_PROPERTY(QString dispatch READ dispatch NOTIFY assignmentChanged)
    Q_PROPERTY(QString current READ current NOTIFY assignmentChanged)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY assignmentChanged)
    Q_PROPERTY(int done READ done NOTIFY assignmentChanged)
    Q_PROPERTY(int total READ total NOTIFY assignmentChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY assignmentChanged)
    Q_PROPERTY(bool roomLine READ roomLine NOTIFY assignmentChanged)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY assignmentChanged)
    Q_PROPERTY(bool sourceButton READ sourceButton NOTIFY assignmentChanged)
    Q_PROPERTY(bool collaborationButton READ collaborationButton NOTIFY assignmentChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
    // Each block: kind ("progress" or "review"), position, label, open, rows [{name, stage}], json, identity.
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY blocksChanged)
    // The positions of the open progress groups; apart from the blocks, so that a toggle makes none anew.
    Q_PROPERTY(QVariantList opened READ opened NOTIFY openedChanged)

public:
    MessageCards(Workspace* workspace, QString room, QObject* parent = nullptr);

    // The message as the feed shows it, with the id of its newest version.
    void update(const NBCore::ChatMessage& message, const QString& feedVersion);

    bool assignment() const { return m_task.has_value(); }
    QString title() const { return m_terms.title; }
    QString stage() const { return m_terms.stage; }
    QString dispatch() const { return m_terms.dispatch; }
    QString current() const { return m_terms.current; }
    bool progressShown() const { return m_terms.progressShown; }
    int done() const { return m_terms.done; }
    int total() const { return m_terms.total; }
    QString progress() const { return m_terms.progress; }
    bool roomLine() const { return m_terms.roomLine; }
    QString sourceText() const { return m_terms.sourceText; }
    bool sourceButton() const { return m_terms.sourceButton; }
    bool collaborationButton() const { return m_terms.collaborationButton; }
    bool pending() const { return m_pending; }
    QVariantList blocks() const;
    QVariantList opened() const;

    Q_INVOKABLE void openTask();
    Q_INVOKABLE void openSource();
    Q_INVOKABLE void openCollaboration();
    // Reloads the deployment's resources; each press asks anew, and the workspace drops what a later reload supersedes.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleBlock(int position);

signals:
    void assignmentChanged();
    void pendingChanged();
    void blocksChanged();
    void openedChanged();

private:
    void recompute();

    QPointer<Workspace> m_workspace;
    QString m_room;
    std::optional<NBCore::ChatMessage> m_message;
    QString m_version;
    std::optional<WorkItemRecord> m_task;
    AssignmentTerms m_terms;
    bool m_pending = false;
    QList<CardBlock> m_blocks;
    QSet<qsizetype> m_open;
};

} // namespace Nembra
