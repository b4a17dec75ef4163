#include "Nembra/App/KeyboardFocus.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>

#include <algorithm>

namespace Nembra {

namespace {

constexpr const char* windowProperty = "_nembraKeyboardFocus";

// The popup holding `item` (the popup's own item, a child of the window's overlay), or the window's content.
QQuickItem* layerOf(QQuickItem* item, QQuickWindow* window)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->parentItem() && at->parentItem()->inherits("QQuickOverlay"))
            return at;
    return window->contentItem();
}

// Whether the item shows on screen: it and its ancestors visible and not transparent, its centre inside
// every clipping ancestor and the window.
bool onScreen(const QQuickItem* item)
{
    if (!item->window() || item->width() <= 0 || item->height() <= 0)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), item->window()->size()).contains(centre))
        return false;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0)
            return false;
        if (at != item && at->clip() && !at->mapRectToScene(at->clipRect()).contains(centre))
            return false;
    }
    return true;
}

bool takesTab(const QQuickItem* item)
{
    if (!item->activeFocusOnTab() || !item->isEnabled())
        return false;
    // Where the platform moves Tab through text fields only (macOS without full keyboard access).
    if (QGuiApplication::styleHints()->tabFocusBehavior() != Qt::TabFocusAllControls
        && !item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit"))
        return false;
    return onScreen(item);
}

// Whether the item is the content of a list or grid view, which makes its rows in any order.
bool holdsRows(const QQuickItem* item)
{
    const QQuickItem* view = item->parentItem();
    return view && view->inherits("QQuickItemView") && view->property("contentItem").value<QQuickItem*>() == item;
}

// Whether row `a` shows before row `b`: top to bottom, then left to right.
bool showsBefore(const QQuickItem* a, const QQuickItem* b)
{
    const QPointF pa = a->mapToScene(QPointF(0, 0));
    const QPointF pb = b->mapToScene(QPointF(0, 0));
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
}

// The stops below `layer` in their order, and where `from` stands among them: the index of the first stop
// that follows it (its own index when it is a stop), or -1 when it is not in the layer.
struct Walk {
    QQuickItem* layer;
    const QQuickItem* from;
    QList<QQuickItem*> stops;
    qsizetype fromAt = -1;

    void visit(QQuickItem* item)
    {
        if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0) {
            if (fromAt < 0 && from && (item == from || item->isAncestorOf(from)))
                fromAt = stops.size();
            return;
        }
        if (item == from)
            fromAt = stops.size();
        if (item != layer && takesTab(item))
            stops.append(item);
        QList<QQuickItem*> children = item->childItems();
        if (holdsRows(item))
            std::stable_sort(children.begin(), children.end(), showsBefore);
        for (QQuickItem* child : children)
            visit(child);
    }
};

bool keyboardReason(const QQuickItem* item)
{
    const QVariant reason = item->property("focusReason");
    if (!reason.isValid())
        return false;
    const int value = reason.toInt();
    return value == Qt::TabFocusReason || value == Qt::BacktabFocusReason || value == Qt::ShortcutFocusReason;
}

// The list that holds `item` and is one Tab stop as a whole, or nullptr: its rows take the focus by arrows.
QQuickItem* listHolding(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickItemView") && at->activeFocusOnTab())
            return at;
    return nullptr;
}

} // namespace

KeyboardFocus::~KeyboardFocus()
{
    if (m_window)
        m_window->setProperty(windowProperty, QVariant());
}

void KeyboardFocus::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->setProperty(windowProperty, QVariant());
    }
    disconnect(m_focusWatch);
    disconnect(m_frames);
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        m_window->setProperty(windowProperty, QVariant::fromValue<QObject*>(this));
        m_focusWatch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::focusChanged);
    }
    emit windowChanged();
    focusChanged();
}

KeyboardFocus* KeyboardFocus::of(QQuickWindow* window)
{
    return window ? qobject_cast<KeyboardFocus*>(window->property(windowProperty).value<QObject*>()) : nullptr;
}

bool KeyboardFocus::move(QQuickItem* from, bool forward)
{
    if (!m_window)
        return false;
    // From a row of a list that is one stop, Tab goes on from the list.
    if (from && !from->activeFocusOnTab())
        if (QQuickItem* list = listHolding(from))
            from = list;
    Walk walk{from ? layerOf(from, m_window) : m_window->contentItem(), from, {}};
    walk.visit(walk.layer);
    const qsizetype count = walk.stops.size();
    if (count == 0)
        return false;
    // From outside the layer's stops, Tab starts at the first and Shift+Tab at the last.
    const qsizetype at = walk.fromAt < 0 ? (forward ? -1 : count) : walk.fromAt;
    const bool onStop = at >= 0 && at < count && walk.stops[at] == from;
    const qsizetype next = forward ? (onStop ? at + 1 : std::max<qsizetype>(at, 0)) % count : (at - 1 + count) % count;
    QQuickItem* target = walk.stops[next];
    if (target == from)
        return false;
    // Such a list names the row it is entered at, one in view, so that entering it moves nothing.
    if (target->inherits("QQuickItemView") && target->metaObject()->indexOfMethod("keyEntry()") >= 0) {
        QVariant entry;
        QMetaObject::invokeMethod(target, "keyEntry", Q_RETURN_ARG(QVariant, entry));
        if (auto* row = entry.value<QQuickItem*>())
            target = row;
    }
    target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    m_tabbed = m_window->activeFocusItem();
    focusChanged();
    return true;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        m_keyDriven = false;
        m_pointed = true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    m_pointed = false;
    if (!m_keyDriven) {
        m_keyDriven = true;
        QMetaObject::invokeMethod(this, [this] { m_keyDriven = false; }, Qt::QueuedConnection);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // With Ctrl, Alt or Meta the key is someone else's: a field types a tab, a shortcut may take it.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    move(m_window->activeFocusItem(), forward);
    return true;
}

void KeyboardFocus::focusChanged()
{
    QQuickItem* target = m_window ? m_window->activeFocusItem() : nullptr;
    const bool inPopup = target && layerOf(target, m_window) != m_window->contentItem();
    if (target != m_tabbed) {
        QQuickItem* was = m_tabbed;
        // Back from a popup, whenever it closes, the keys return to the control they were on, ring and all;
        // and where the program moves the focus on from a ringed control, as an action chosen by keys
        // does, the ring goes with it until the pointer is used.
        m_tabbed = m_keyDriven || (target && target == m_opener) || (was && !m_pointed) ? target : nullptr;
        if (inPopup && !m_opener)
            m_opener = was;
    }
    // A popup that closes hands the focus to the window's root on the way back.
    if (!inPopup && target && target != m_window->contentItem())
        m_opener = nullptr;
    const bool keyboard = target && (target == m_tabbed || keyboardReason(target));
    if (keyboard && !m_frames)
        m_frames = connect(m_window, &QQuickWindow::afterAnimating, this, &KeyboardFocus::place);
    else if (!keyboard)
        disconnect(m_frames);
    place();
}

void KeyboardFocus::place()
{
    QQuickItem* target = m_window && m_frames ? m_window->activeFocusItem() : nullptr;
    QQuickItem* layer = target ? layerOf(target, m_window) : nullptr;
    const bool shown = target && target != layer && onScreen(target);
    QRectF ring;
    qreal radius = 0;
    if (shown) {
        // A text item's bounding rectangle is that of its text: the ring goes round the whole item, or the
        // part of it that the item names (`ringArea`), as a message's row names its centred column.
        const auto* area = target->property("ringArea").value<QQuickItem*>();
        const QQuickItem* ringed = area ? area : target;
        ring = layer->mapRectFromItem(ringed, QRectF(0, 0, ringed->width(), ringed->height()));
        const auto* background = target->property("background").value<QQuickItem*>();
        radius = (background ? background : target)->property("radius").toReal();
    }
    if (shown == m_ringShown && ring == m_ring && radius == m_ringRadius && layer == m_layer)
        return;
    m_ringShown = shown;
    m_ring = ring;
    m_ringRadius = radius;
    m_layer = layer;
    emit ringChanged();
}

} // namespace Nembra
