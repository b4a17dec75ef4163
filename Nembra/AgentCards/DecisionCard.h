/*
 * Presents one approval or one question to QML and takes the user's answer back through invokable
 * methods. The header and button states are computed inline from the cached `m_status`. The
 * properties that can change share the one signal `changed()`, so a single emission makes bindings
 * read them all again. `DecisionCards` creates the cards, gives a kept one its new message through
 * `setSource`, and lets it go once the decision it shows is no longer there.
 */
#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/Inbox/ApprovalSummary.h"
#include "Nembra/Workspace/Decision.h"
#include "Nembra/Workspace/QuestionDraft.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <optional>

namespace Nembra {

class Workspace;

// What the card of one approval or question shows, derived from the workspace whenever an input of its
// status changes or its deadline passes; and the user's answers, handed to `Workspace::submit`. The
// card keeps only whether its details are expanded: the question's choices live in the workspace's
// drafts, so they outlive recycled delegates and leaving the room.
class DecisionCard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(bool approval READ approval CONSTANT)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(bool statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(bool actionable READ isActionable NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool pendingHeader READ pendingHeader NOTIFY changed)
    Q_PROPERTY(QString deadline READ deadlineText NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    // ---- approvals
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(bool danger READ danger NOTIFY changed)
    Q_PROPERTY(QString toolRow READ toolRow NOTIFY changed)
    Q_PROPERTY(QVariantList fields READ shownFields NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool riskRow READ riskRow NOTIFY changed)
    Q_PROPERTY(QString riskLabel READ riskLabel NOTIFY changed)
    Q_PROPERTY(bool riskLow READ riskLow NOTIFY changed)
    Q_PROPERTY(QString risk READ risk NOTIFY changed)
    Q_PROPERTY(QString disclosure READ disclosure NOTIFY changed)
    Q_PROPERTY(QVariantList details READ details NOTIFY changed)
    Q_PROPERTY(QString parameters READ parameters NOTIFY changed)
    Q_PROPERTY(QString choice READ choice NOTIFY changed)
    // ---- questions
    Q_PROPERTY(QString responder READ responder NOTIFY changed)
    Q_PROPERTY(bool formShown READ formShown NOTIFY changed)
    Q_PROPERTY(QVariantList questions READ questions CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QVariantList answers READ answers NOTIFY changed)
    Q_PROPERTY(QString answered READ answered NOTIFY changed)

public:
    // `DecisionCards` passes itself as the parent, so a card still alive when its owner goes is
    // deleted with it.
    DecisionCard(Workspace* workspace, Decision decision, NBCore::ChatMessage source, QObject* parent = nullptr);

    // Compared with a newly parsed decision before a card is kept: an equal key alone does not
    // keep it.
    const Decision& decision() const { return m_decision; }
    QString key() const { return m_key; }
    // The pointer is null unless the decision holds an approval, so false means a question.
    bool approval() const { return m_decision.approval() != nullptr; }
    DecisionStatus status() const { return m_status; }
    QString statusText() const { return label(m_status); }
    // "running", "pending" or "muted".
    QString statusTone() const;
    // Approved and Answered alone get the icon; Pending and Sending, for example, give false.
    bool statusIcon() const { return m_status == DecisionStatus::Approved || m_status == DecisionStatus::Answered; }
    bool isActionable() const { return actionable(m_status); }
    bool sending() const { return m_status == DecisionStatus::Sending; }
    bool pendingHeader() const { return m_status == DecisionStatus::Pending; }
    QString deadlineText() const;
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QString title() const;
    QString accessibleName() const;
    bool danger() const;
    QString toolRow() const;
    // The field rows shown now: the first two while collapsed, all while expanded.
    QVariantList shownFields() const;
    QString hint() const;
    bool riskRow() const;
    QString riskLabel() const;
    // Compares the displayed wording itself, so a label reworded in `riskLabel` has to be changed
    // here too, or this turns false.
    bool riskLow() const { return riskLabel() == u"低风险"; }
    QString risk() const;
    QString disclosure() const;
    QVariantList details() const;
    QString parameters() const;
    QString choice() const;

    QString responder() const;
    // Sending is named explicitly, so the form stays in view while an answer is on its way,
    // whatever `actionable` says of that status.
    bool formShown() const { return isActionable() || sending(); }
    // The property is CONSTANT, so bindings do not follow it: the list may depend only on what
    // stays fixed for the card's life.
    QVariantList questions() const;
    // `chosen` and `custom` are plain calls without a notify signal; a binding that uses them runs
    // again only if it also reads a notifying property such as this one.
    int revision() const { return m_revision; }
    bool canSubmit() const;
    QVariantList answers() const;
    QString answered() const;

    Q_INVOKABLE void allow() { answerApproval(true); }
    Q_INVOKABLE void deny() { answerApproval(false); }
    Q_INVOKABLE bool chosen(const QString& question, const QString& option) const;
    Q_INVOKABLE QString custom(const QString& question) const;
    Q_INVOKABLE void toggle(const QString& question, const QString& option);
    Q_INVOKABLE void setCustom(const QString& question, const QString& text);
    Q_INVOKABLE void submitAnswer();

    // The message the card stands in, when it changes under the same decision.
    void setSource(NBCore::ChatMessage source);
    void refresh();

signals:
    void changed();

private:
    void answerApproval(bool approve);
    void submit(const QString& body, const NBCore::JSONObject& data);
    QuestionDraft draft() const;
    double now() const;

    // Not owned. It turns null by itself when the workspace is destroyed, so it has to be tested
    // before each use.
    QPointer<Workspace> m_workspace;
    Decision m_decision;
    NBCore::ChatMessage m_source;
    // Exposed as CONSTANT, so it must not change after construction.
    QString m_key;
    std::optional<ApprovalSummary> m_summary;
    // With this starting value `sending`, `pendingHeader` and `statusIcon` are all false.
    DecisionStatus m_status = DecisionStatus::Unavailable;
    std::optional<NBCore::JSONObject> m_answer;
    // Lasts as long as the card object, so a card made for a changed decision starts collapsed.
    bool m_expanded = false;
    int m_revision = 0;
};

} // namespace Nembra
