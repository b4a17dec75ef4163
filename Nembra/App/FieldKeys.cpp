#include "Nembra/App/FieldKeys.h"

#include "Nembra/App/KeyboardFocus.h"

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
    // The window's keyboard focus takes plain Tab before the field sees it; a key sent to the field itself
    // moves on the same way.
    if (KeyboardFocus* keys = KeyboardFocus::of(field->window()))
        keys->move(field, key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
}

} // namespace Nembra
