#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>

namespace NBBench {

inline void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Until the next frame is on screen, after the change; its time in milliseconds.
inline double nextFrame(QQuickWindow& window, const std::function<void()>& change = {})
{
    bool framed = false;
    const QMetaObject::Connection connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { framed = true; });
    QElapsedTimer timer;
    timer.start();
    if (change)
        change();
    window.update();
    waitFor([&] { return framed; });
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Views make their delegates children of items, not of objects: the item tree is searched.
inline QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

inline double percentile(QList<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(share * double(values.size()))));
}

} // namespace NBBench
