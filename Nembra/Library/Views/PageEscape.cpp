#include "PageEscape.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace Nembra {

PageEscape::PageEscape(QObject* parent) : QObject(parent) {}

// The page is Qt WebEngine's view, whose library is built without run-time type information: the sanitiser's
// check of member calls cannot tell its objects from broken ones, here and below.
__attribute__((no_sanitize("vptr"))) void PageEscape::setPage(QQuickItem* page)
{
    if (m_page == page)
        return;
    disconnect(m_windowChange);
    m_page = page;
    watch(page ? page->window() : nullptr);
    if (page)
        m_windowChange = connect(page, &QQuickItem::windowChanged, this, &PageEscape::watch);
    emit pageChanged();
}

void PageEscape::watch(QQuickWindow* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // The window sees a key before the item with the focus does.
    if (window)
        window->installEventFilter(this);
}

__attribute__((no_sanitize("vptr"))) bool PageEscape::holdsFocus() const
{
    for (const QQuickItem* item = m_window->activeFocusItem(); item; item = item->parentItem())
        if (item == m_page)
            return true;
    return false;
}

__attribute__((no_sanitize("vptr"))) bool PageEscape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress && m_page && m_page->parentItem()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && holdsFocus())
        m_page->parentItem()->forceActiveFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace Nembra
