#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace Nembra {

// Whether an item can be seen now: visible, in a window that is exposed and not minimised, and not
// clipped away by an ancestor (a list scrolled past it). Animations bind to it so that what nobody can
// see costs no frames: `BusyIndicator { running: visible && OnScreen.shown }`.
class OnScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached to an item")
    QML_ATTACHED(OnScreen)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit OnScreen(QObject* item);

    static OnScreen* qmlAttachedProperties(QObject* item);

    bool shown() const { return m_shown; }

signals:
    void shownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QQuickWindow* window);
    void update();
    bool seen() const;

    QQuickItem* m_item = nullptr;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frame;
    QMetaObject::Connection m_visibility;
    bool m_shown = false;
};

} // namespace Nembra
