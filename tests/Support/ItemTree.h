#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>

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

} // namespace NBTest
