#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The keyboard's focus in one window: where Tab and Shift+Tab go, and where the focus ring shows.
// Tab moves through the controls that show on screen in their visual order: the item tree's order, with
// the rows of a list in the order they show (a list makes its rows in any order). A control outside the
// view, hidden, disabled, transparent or without size takes no Tab focus. Inside an open popup Tab stays
// in the popup. A list that takes Tab itself is one stop: it is entered at the row its `keyEntry()` names,
// its rows take the focus by arrows, and Tab from any of them goes on from the list. The ring rings the
// control that has the focus while the keyboard put it there (by Tab or while a key press is handled), and
// hides while the control is out of view.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool ringShown READ ringShown NOTIFY ringChanged)
    // The ringed control's rectangle in the layer's coordinates, and the corner radius of its background.
    Q_PROPERTY(QRectF ring READ ring NOTIFY ringChanged)
    Q_PROPERTY(qreal ringRadius READ ringRadius NOTIFY ringChanged)
    // The item the ring is drawn in: the window's content, or the popup that holds the focus.
    Q_PROPERTY(QQuickItem* layer READ layer NOTIFY ringChanged)

public:
    using QObject::QObject;
    ~KeyboardFocus() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool ringShown() const { return m_ringShown; }
    QRectF ring() const { return m_ring; }
    qreal ringRadius() const { return m_ringRadius; }
    QQuickItem* layer() const { return m_layer; }

    // The window's keyboard focus, when it has one.
    static KeyboardFocus* of(QQuickWindow* window);
    // Moves the focus from `from` to the next (or previous) control, round the end; false when there is none.
    bool move(QQuickItem* from, bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged();
    void place();

    QPointer<QQuickWindow> m_window;
    // The item that the last Tab or Shift+Tab, or any key, gave the focus to.
    QPointer<QQuickItem> m_tabbed;
    // The control the keyboard had in the window's content when the focus went into a popup.
    QPointer<QQuickItem> m_opener;
    // A key press is being handled: a focus change now is the keyboard's (arrows, Escape handing the
    // focus back, a menu's Return), until the event loop comes round again.
    bool m_keyDriven = false;
    // The pointer was pressed since the last key.
    bool m_pointed = false;
    QPointer<QQuickItem> m_layer;
    bool m_ringShown = false;
    QRectF m_ring;
    qreal m_ringRadius = 0;
    QMetaObject::Connection m_focusWatch;
    // Each frame while the keyboard holds the focus: the ringed control may move or scroll away.
    QMetaObject::Connection m_frames;

signals:
    void windowChanged();
    void ringChanged();
};

} // namespace Nembra
