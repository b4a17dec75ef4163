#include "Nembra/App/FieldKeys.h"

#include <QQuickItem>

namespace Nembra {

void FieldKeys::tab(QQuickItem* field, QObject* keyEvent)
{
    if (!field || !keyEvent)
        return;
    keyEvent->setProperty("accepted", true);
    const int key = keyEvent->property("key").toInt();
    const auto modifiers = Qt::KeyboardModifiers(keyEvent->property("modifiers").toInt());
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        if (key == Qt::Key_Tab)
            QMetaObject::invokeMethod(field, "insert", Q_ARG(int, field->property("cursorPosition").toInt()),
                                      Q_ARG(QString, QStringLiteral("\t")));
        return;
    }
    const bool forward = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
    if (QQuickItem* next = field->nextItemInFocusChain(forward); next && next != field)
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace Nembra
