#include "Nembra/App/OnScreen.h"

#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace Nembra {

OnScreen::OnScreen(QObject* item)
    : QObject(item)
    , m_item(qobject_cast<QQuickItem*>(item))
{
    if (!m_item)
        return;
    connect(m_item, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
        follow(window);
        update();
    });
    connect(m_item, &QQuickItem::visibleChanged, this, &OnScreen::update);
    follow(m_item->window());
    update();
}

OnScreen* OnScreen::qmlAttachedProperties(QObject* item)
{
    return new OnScreen(item);
}

void OnScreen::follow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_frame);
    disconnect(m_visibility);
    m_window = window;
    if (!window)
        return;
    // A scroll, a resize or a move that could bring the item in or out of sight draws a frame, so the
    // item is looked at again at every frame rather than on each ancestor's geometry.
    m_frame = connect(window, &QQuickWindow::afterAnimating, this, &OnScreen::update);
    m_visibility = connect(window, &QWindow::visibilityChanged, this, &OnScreen::update);
    // Exposure has no signal of its own: a window covered, shown or uncovered hears an expose event.
    window->installEventFilter(this);
}

bool OnScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        // The window's own handling sets its exposed state after the filters.
        QMetaObject::invokeMethod(this, &OnScreen::update, Qt::QueuedConnection);
    return false;
}

bool OnScreen::seen() const
{
    if (!m_item || !m_item->isVisible() || !m_window || !m_window->isExposed()
        || m_window->visibility() == QWindow::Minimized || m_window->visibility() == QWindow::Hidden)
        return false;
    const QRectF bounds(0, 0, m_item->width(), m_item->height());
    QRectF inView = m_item->mapRectToScene(bounds);
    for (QQuickItem* ancestor = m_item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip())
            inView &= ancestor->mapRectToScene(QRectF(0, 0, ancestor->width(), ancestor->height()));
    }
    inView &= QRectF(QPointF(0, 0), QSizeF(m_window->size()));
    return !inView.isEmpty();
}

void OnScreen::update()
{
    const bool now = seen();
    if (now == m_shown)
        return;
    m_shown = now;
    emit shownChanged();
}

} // namespace Nembra
