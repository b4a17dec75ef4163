/*
 * Merges wheel input and the list's moving flag into one scrolling state: each input changes its
 * own flag, then `settle` reports only if the combined state changed.
 */
#include "Nembra/Timeline/ScrollDebouncer.h"

namespace Nembra {

bool wheelScrollsList(const QPointF& position, const QRectF& list, const QPoint& angleDelta, const QPoint& pixelDelta)
{
    return list.contains(position) && (angleDelta.y() != 0 || pixelDelta.y() != 0);
}

ScrollDebouncer::ScrollDebouncer(std::shared_ptr<Clock> clock, std::function<void(bool)> report)
    : m_clock(std::move(clock)), m_report(std::move(report))
{
}

void ScrollDebouncer::wheel()
{
    m_wheeling = true;
    // Replaces the pending timer: events at 0 and 150 ms end the wheeling at 350 ms.
    m_quiet = m_clock->singleShot(m_clock->now().addMSecs(quietMilliseconds), [this] {
        m_wheeling = false;
        settle();
    });
    settle();
}

void ScrollDebouncer::setMoving(bool moving)
{
    m_moving = moving;
    settle();
}

void ScrollDebouncer::detach()
{
    m_quiet.reset();
    m_wheeling = false;
    m_moving = false;
    settle();
}

void ScrollDebouncer::settle()
{
    const bool now = m_wheeling || m_moving;
    if (now == m_reported)
        return;
    // Stored first, so a callback reading `scrolling()` sees the new state.
    m_reported = now;
    m_report(now);
}

} // namespace Nembra
