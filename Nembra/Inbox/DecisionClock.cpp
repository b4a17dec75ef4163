/*
 * Keeps one timer per workspace, set for the earliest deadline still ahead among those its owners
 * registered. watch() stores or drops an owner's deadline and calls arm(), which sets or replaces
 * the timer. The timer and a return of focus both lead to wake(), which removes the passed
 * deadlines, emits ticked and arms again for the rest.
 */
#include "Nembra/Inbox/DecisionClock.h"

#include "Nembra/Workspace/Workspace.h"

#include <algorithm>
#include <cmath>

namespace Nembra {

namespace {

double nowOf(const Workspace& workspace)
{
    return double(workspace.clock()->now().toMSecsSinceEpoch());
}

} // namespace

DecisionClock& DecisionClock::of(Workspace& workspace)
{
    if (auto* clock = workspace.findChild<DecisionClock*>(QString(), Qt::FindDirectChildrenOnly))
        return *clock;
    return *new DecisionClock(workspace);
}

DecisionClock::DecisionClock(Workspace& workspace) : QObject(&workspace), m_workspace(workspace)
{
    connect(&workspace, &Workspace::focusStateChanged, this, &DecisionClock::observeFocus);
    observeFocus();
}

void DecisionClock::observeFocus()
{
    disconnect(m_focus);
    if (const std::shared_ptr<FocusState> focus = m_workspace.focusState()) {
        m_focus = connect(focus.get(), &FocusState::stateChanged, this, [this, focus = focus.get()] {
            if (focus->active())
                wake();
        });
    }
}

void DecisionClock::watch(QObject* owner, std::optional<double> deadline)
{
    const bool known = m_deadlines.contains(owner);
    if (deadline && *deadline > nowOf(m_workspace)) {
        m_deadlines.insert(owner, *deadline);
        // Connected once per owner: a later watch() only replaces the number, and a second
        // connection would be redundant.
        if (!known)
            connect(owner, &QObject::destroyed, this, [this, owner] {
                m_deadlines.remove(owner);
                arm();
            });
    } else if (known) {
        m_deadlines.remove(owner);
        disconnect(owner, &QObject::destroyed, this, nullptr);
    }
    arm();
}

void DecisionClock::arm()
{
    std::optional<double> earliest;
    for (const double deadline : std::as_const(m_deadlines))
        earliest = std::min(earliest.value_or(deadline), deadline);
    if (earliest == m_armedFor && (m_timer || !earliest))
        return;
    m_armedFor = earliest;
    drop();
    // Rounded up, so that the timer never aims before the deadline: 1000.4 waits for 1001, as at
    // 1000 wake() would find nothing passed and return without arming again.
    if (earliest)
        m_timer = m_workspace.clock()->singleShot(QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(*earliest)), Qt::UTC),
                                                  [this] { wake(); });
}

void DecisionClock::drop()
{
    // The timer may be the one whose call is running now.
    if (m_timer)
        m_timer.release()->deleteLater();
}

void DecisionClock::wake()
{
    const double now = nowOf(m_workspace);
    const auto before = m_deadlines.size();
    m_deadlines.removeIf([now](const auto& entry) { return entry.value() <= now; });
    if (m_deadlines.size() == before && m_timer)
        return;
    drop();
    // Cleared before the signal, since a listener may call watch() from its slot and arm() must
    // then compare with no timer set.
    m_armedFor.reset();
    emit ticked();
    arm();
}

} // namespace Nembra
