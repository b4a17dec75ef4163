/*
 * Listens to the parent item's key events through an event filter and turns a plain press into
 * `activated`, the same signal the accessibility action is forwarded to.
 */
#include "Nembra/App/KeyActivation.h"

#include <QKeyEvent>

namespace Nembra {

void KeyActivation::componentComplete()
{
    m_item = qobject_cast<QQuickItem*>(parent());
    if (!m_item)
        return;
    m_item->setActiveFocusOnTab(true);
    m_item->installEventFilter(this);
    // The item's accessibility properties, when it declares any, carry the reader's press action.
    for (QObject* child : m_item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            connect(child, SIGNAL(pressAction()), this, SIGNAL(activated()));
}

bool KeyActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_item || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool press = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Ignoring auto-repeat makes a held key activate once. The keypad's Enter carries
    // KeypadModifier, so that one is allowed, while Shift+Space passes on to the item.
    if (!press || key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    emit activated();
    return true;
}

} // namespace Nembra
