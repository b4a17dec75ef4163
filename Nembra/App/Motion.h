#pragma once

#include "Nembra/App/WindowFocus.h"
#include "Nembra/Requests/Clock.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace Nembra {

// Whether animations play: the application preference "reduce motion" (off by default; Linux has no
// system setting) and whether the application is the active one. Also the one frame clock of animated
// avatars, at most 24 frames a second, running only while one of them is shown and motion may play.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced WRITE setReduced NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool plays READ plays NOTIFY changed)

public:
    static constexpr int frameInterval = 42;

    static Motion& instance();
    static Motion* create(QQmlEngine*, QJSEngine*);

    bool reduced() const { return m_reduced; }
    // Stored with the other preferences.
    void setReduced(bool reduced);
    bool active() const { return m_active; }
    // Animations may play now.
    bool plays() const { return m_active && !m_reduced; }

    // The application's focus as tests set it; the window system's unless set. Read again at every
    // change of the application's state, and now.
    void setFocusState(const FocusState* focus);
    void refresh();

    // An animated face on screen: the clock runs while there is one and motion plays.
    void watch(QObject* face);
    void unwatch(QObject* face);
    bool ticking() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }
    // The time of the current tick on that clock in milliseconds since the epoch, read once per tick
    // however many faces ask.
    qint64 tickTime(const Clock& clock);

signals:
    void changed();
    // The moment to draw the next frame.
    void frame();

private:
    Motion();
    void update();

    WindowFocus m_windowFocus;
    const FocusState* m_focus = &m_windowFocus;
    bool m_reduced = false;
    bool m_active = false;
    QSet<QObject*> m_faces;
    QTimer m_timer;
    const Clock* m_tickClock = nullptr;
    std::optional<qint64> m_tickTime;
};

} // namespace Nembra
