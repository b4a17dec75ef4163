#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <type_traits>

// Views make their delegates children of items, not of objects: lookups walk the item tree.
namespace NBTest {

inline QQuickItem* findItem(QQuickItem* from, const QString& objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}

// The first item of that name below `from` that is on screen (visible with all its ancestors).
inline QQuickItem* findShownItem(QQuickItem* from, const QString& objectName)
{
    if (!from)
        return nullptr;
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == objectName && child->isVisible())
            return child;
        if (QQuickItem* found = findShownItem(child, objectName))
            return found;
    }
    return nullptr;
}

// Every item of type T at or below `from`, in tree order.
template <typename T>
QList<T*> itemsOf(QQuickItem* from)
{
    QList<T*> found;
    if (!from)
        return found;
    // Every item of the tree is a QQuickItem: no cast, which under the sanitiser checks dynamic types that a
    // plugin's items do not share with this program.
    if constexpr (std::is_same_v<T, QQuickItem>)
        found.append(from);
    else if (auto* item = qobject_cast<T*>(from))
        found.append(item);
    for (QQuickItem* child : from->childItems())
        found += itemsOf<T>(child);
    return found;
}

// The parents of the repeaters at or below `from` that sit directly in a layout, but for the layouts named
// in `fixed` (whose lists change only on a real change). Qt 6.4's layouts keep pointers to the delegates
// such a repeater deletes when its list is made anew, and crash on their next polish.
inline QStringList repeatersInLayouts(QQuickItem* from, const QStringList& fixed = {})
{
    QStringList found;
    for (QQuickItem* item : itemsOf<QQuickItem>(from)) {
        QQuickItem* parent = item->parentItem();
        if (!parent || !parent->inherits("QQuickLayout") || !QByteArray(item->metaObject()->className()).startsWith("QQuickRepeater"))
            continue;
        if (!fixed.contains(parent->objectName()))
            found.append(parent->objectName() + QLatin1Char(':') + QString::fromLatin1(parent->metaObject()->className()));
    }
    return found;
}

} // namespace NBTest
