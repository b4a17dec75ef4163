/*
 * Filters the events of the window that holds the target item and emits wheeled() for wheel input
 * that would scroll that item. setTarget follows the item through windowChanged, and watch moves
 * the filter from the old window to the new one. Target and window sit in QPointers, so either may
 * be destroyed first.
 */
#include "Nembra/Timeline/Views/WheelWatcher.h"

#include "Nembra/Timeline/ScrollDebouncer.h"

#include <QWheelEvent>

namespace Nembra {

WheelWatcher::~WheelWatcher()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void WheelWatcher::setTarget(QQuickItem* target)
{
    if (target == m_target)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (target)
        connect(target, &QQuickItem::windowChanged, this, &WheelWatcher::watch);
    // A null target or one without a window gives null, which removes the filter from the old
    // window.
    watch(target ? target->window() : nullptr);
    emit targetChanged();
}

void WheelWatcher::watch(QQuickWindow* window)
{
    if (window == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        emit detached();
    }
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool WheelWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && watched == m_window && m_target && m_target->isVisible()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF at = m_target->mapFromScene(wheel->position());
        if (wheelScrollsList(at, QRectF(0, 0, m_target->width(), m_target->height()), wheel->angleDelta(),
                             wheel->pixelDelta()))
            emit wheeled();
    }
    return false;
}

} // namespace Nembra
