#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// Makes the item it is declared in a control of the keyboard and of a screen reader, as a button is: a
// Tab stop (the window's focus ring rings it) that Space, Return and Enter activate, and whose
// accessibility press action activates it too. For items a mouse presses through a MouseArea or a
// TapHandler; `activated` is the press.
class KeyActivation : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

public:
    using QObject::QObject;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickItem> m_item;
};

} // namespace Nembra
