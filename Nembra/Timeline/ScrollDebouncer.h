#pragma once

#include "Nembra/Requests/Clock.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

namespace Nembra {

// Whether a wheel or touchpad event scrolls the message list: it falls inside the list and moves
// vertically. Horizontal-only events and events elsewhere are no scroll of the user's.
bool wheelScrollsList(const QPointF& position, const QRectF& list, const QPoint& angleDelta, const QPoint& pixelDelta);

// Tells when the user scrolls the list: drags and flicks come as the list's own moving flag, wheel and
// touchpad input as events that end 200 ms after the last one. The list counts as scrolling while either
// says so. Programmatic scrolls report nothing.
class ScrollDebouncer {
public:
    static constexpr int quietMilliseconds = 200;

    // `report` hears true when a scroll starts and false when it ends, once each.
    ScrollDebouncer(std::shared_ptr<Clock> clock, std::function<void(bool)> report);

    void wheel();
    void setMoving(bool moving);
    // The list left its window or goes away, or the reader asked for the end: a started scroll ends now,
    // as no later event will end it.
    void detach();
    bool scrolling() const { return m_reported; }

private:
    void settle();

    std::shared_ptr<Clock> m_clock;
    std::function<void(bool)> m_report;
    std::unique_ptr<QObject> m_quiet;
    bool m_wheeling = false;
    bool m_moving = false;
    bool m_reported = false;
};

} // namespace Nembra
