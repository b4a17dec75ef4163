#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace Nembra {

class Workspace;

// The one timer behind every deadline that a card or an inbox button shows: it waits for the earliest
// future deadline that any of them asked for, then says `ticked`, so that they read their states again.
// Waking from a suspension it checks at once, since the system's timers stop while it sleeps.
class DecisionClock : public QObject {
    Q_OBJECT

public:
    // The workspace's own clock, made on first use.
    static DecisionClock& of(Workspace& workspace);

    // Replaces what `owner` waits for: a tick at `deadline` (milliseconds since 1970) when it lies ahead.
    void watch(QObject* owner, std::optional<double> deadline);
    // A timer is set.
    bool armed() const { return m_timer != nullptr; }

signals:
    void ticked();

private:
    explicit DecisionClock(Workspace& workspace);
    void arm();
    void wake();
    void drop();
    void observeFocus();

    Workspace& m_workspace;
    QHash<QObject*, double> m_deadlines;
    std::unique_ptr<QObject> m_timer;
    std::optional<double> m_armedFor;
    QMetaObject::Connection m_focus;
};

} // namespace Nembra
