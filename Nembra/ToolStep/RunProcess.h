#pragma once

#include "Nembra/ToolStep/ProcessTerms.h"
#include "Nembra/ToolStep/StepRows.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace Nembra {

// Keeps a live step list at its end: fed with each new measurement of the list's content, it tells when
// to scroll to the last step. The content growing while the reader stood within 2 points of the end is
// followed; scrolling alone never is, and a reader who scrolled further up is left there.
class StepFollow {
public:
    // Whether to scroll to the last step now.
    bool measure(double height, double distanceToBottom, bool following, bool hasSteps);
    void reset() { *this = StepFollow(); }

private:
    double m_height = 0;
    double m_distance = 0;
};

// The block of one agent run in the room view: its header terms and, while shown, its step list. Kept by
// the room view per process id, so that what the user chose survives the delegate being recycled; its
// inputs are set again whenever the run's blocks or state change, and everything is computed then.
class RunProcess : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(Nembra::StepRows* steps READ steps CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY termsChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY termsChanged)
    Q_PROPERTY(bool liveHeader READ liveHeader NOTIFY termsChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY termsChanged)
    Q_PROPERTY(bool stopShown READ stopShown NOTIFY termsChanged)
    Q_PROPERTY(bool listShown READ listShown NOTIFY termsChanged)
    Q_PROPERTY(QString counts READ counts NOTIFY termsChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY termsChanged)
    Q_PROPERTY(QString status READ status NOTIFY termsChanged)
    Q_PROPERTY(int statusTone READ statusTone NOTIFY termsChanged)
    Q_PROPERTY(bool check READ check NOTIFY termsChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY termsChanged)
    Q_PROPERTY(QString expansion READ expansion NOTIFY termsChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY termsChanged)
    // The list is never lower than this: 26 points a step, at most 104.
    Q_PROPERTY(double minimumListHeight READ minimumListHeight NOTIFY termsChanged)

public:
    static constexpr double rowHeight = 26;
    static constexpr double listCap = 104;
    static constexpr double listWidth = 420;

    explicit RunProcess(QString key, QObject* parent = nullptr);

    const QString& key() const { return m_key; }
    StepRows* steps() const { return m_rows; }
    const ProcessTerms& terms() const { return m_terms; }
    const RunSteps& run() const { return m_run; }
    bool running() const { return m_terms.running; }
    bool showing() const { return m_terms.showing; }
    bool liveHeader() const { return m_terms.liveHeader; }
    QString stateText() const { return m_terms.stateText; }
    bool stopShown() const { return m_terms.stopShown; }
    bool listShown() const { return m_terms.listShown; }
    QString counts() const { return m_terms.counts; }
    QString failureText() const { return m_terms.failureText; }
    QString status() const { return m_terms.status; }
    int statusTone() const { return int(m_terms.statusTone); }
    bool check() const { return m_terms.check; }
    QString tooltip() const { return m_terms.tooltip; }
    QString expansion() const { return m_terms.expansion; }
    int stepCount() const { return int(m_run.steps.size()); }
    double minimumListHeight() const;

    // The run's blocks and state as the room view has them; the view-local choices of `in` are ignored.
    void update(const QList<NBCore::JSONObject>& blocks, ProcessInputs in);

    // Expands or collapses the block.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void stop();
    // Opens or closes the details of a step row, or a subagent's rows.
    Q_INVOKABLE void toggleRow(int row);
    // The whole formatted value of a detail field of an open step, for the clipboard.
    Q_INVOKABLE QString copyText(int row, int field) const;
    // The row of the run's last step (its last occurrence); -1 without steps.
    Q_INVOKABLE int lastStepRow() const;
    // A new measurement of the list's content; true when the list must scroll to its last step.
    Q_INVOKABLE bool measured(double contentHeight, double distanceToBottom);

signals:
    void termsChanged();
    // The stored expansion is to change; the room view writes it and updates this block.
    void expansionRequested(bool expanded);
    void stopRequested();

private:
    void present();
    void rebuildRows();

    QString m_key;
    StepRows* m_rows;
    RunSteps m_run;
    ProcessInputs m_in;
    ProcessTerms m_terms;
    bool m_presented = false;
    // Open step ids, open subagent ids, and whether each subagent was last asked to reveal.
    QSet<QString> m_openSteps;
    QSet<QString> m_openGroups;
    QHash<QString, bool> m_revealed;
    StepFollow m_follow;
};

} // namespace Nembra
