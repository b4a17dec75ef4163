/*
 * Combines the stored preference with the focus state to decide whether animations play, and
 * drives one timer shared by the watched faces. A change in either condition or in the set of
 * faces reaches update(), the one place that starts or stops that timer. Each tick emits frame(),
 * and tickTime() gives its listeners a common time.
 */
#include "Nembra/App/Motion.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QSettings>

namespace Nembra {

namespace {

constexpr auto reducedKey = "reduceMotion";

} // namespace

Motion::Motion()
    : m_reduced(QSettings().value(QLatin1String(reducedKey), false).toBool())
{
    m_timer.setInterval(frameInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Cleared before the signal, so the first face asking in this tick reads the clock again.
        m_tickTime.reset();
        emit frame();
    });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, &Motion::refresh);
    m_active = m_focus->active();
}

Motion& Motion::instance()
{
    static Motion* motion = new Motion();
    return *motion;
}

Motion* Motion::create(QQmlEngine*, QJSEngine*)
{
    Motion* motion = &instance();
    QQmlEngine::setObjectOwnership(motion, QQmlEngine::CppOwnership);
    return motion;
}

void Motion::setReduced(bool reduced)
{
    if (reduced == m_reduced)
        return;
    m_reduced = reduced;
    QSettings().setValue(QLatin1String(reducedKey), reduced);
    update();
    emit changed();
}

void Motion::setFocusState(const FocusState* focus)
{
    m_focus = focus ? focus : &m_windowFocus;
    refresh();
}

void Motion::refresh()
{
    const bool active = m_focus->active();
    if (active == m_active)
        return;
    m_active = active;
    update();
    emit changed();
}

void Motion::watch(QObject* face)
{
    m_faces.insert(face);
    update();
}

void Motion::unwatch(QObject* face)
{
    // The set notices no destruction: a face left in it keeps the timer running.
    m_faces.remove(face);
    update();
}

qint64 Motion::tickTime(const Clock& clock)
{
    if (&clock != m_tickClock || !m_tickTime) {
        m_tickClock = &clock;
        m_tickTime = clock.now().toMSecsSinceEpoch();
    }
    return *m_tickTime;
}

void Motion::update()
{
    if (plays() && !m_faces.isEmpty()) {
        // start() on a running QTimer restarts its interval, which would put off the next frame.
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

} // namespace Nembra
