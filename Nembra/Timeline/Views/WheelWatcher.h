#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace Nembra {

// Watches the window of an item for wheel and touchpad input that scrolls it, without taking the
// events: the list still scrolls. Tells when the item leaves its window, so a started scroll can end.
class WheelWatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    using QObject::QObject;
    ~WheelWatcher() override;

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();
    void wheeled();
    void detached();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QPointer<QQuickItem> m_target;
    QPointer<QQuickWindow> m_window;
};

} // namespace Nembra
