#include "Nembra/Timeline/TailFollower.h"

#include <cmath>

namespace Nembra {

double readingAnchor(double rowTop, double rowHeight, double viewportTop, double viewportHeight)
{
    // A row about as high as the viewport has no room to move in it.
    const double span = rowHeight - viewportHeight;
    return std::abs(span) <= 1 ? 0 : (viewportTop - rowTop) / span;
}

double viewportTopAt(double rowTop, double rowHeight, double viewportHeight, double anchor)
{
    return rowTop + anchor * (rowHeight - viewportHeight);
}

void TailFollower::observe(double distanceBelow, bool lastVisible)
{
    m_atEnd = distanceBelow <= endSlack || lastVisible;
    // Following brings back anything more than a pixel below the viewport, after rounding: a growing
    // answer as well as a resized window.
    if (m_following && mayFollow() && std::round(distanceBelow) > 1)
        m_scrollToEnd();
    if (m_atEnd)
        m_newMessages = false;
}

void TailFollower::setScrolling(bool scrolling)
{
    m_scrolling = scrolling;
    // The user takes over, even at the end; stopping does not hand the list back.
    if (scrolling)
        m_following = false;
}

bool TailFollower::arrived()
{
    if ((m_atEnd || m_following) && mayFollow()) {
        m_following = true;
        m_scrollToEnd();
        return true;
    }
    m_newMessages = true;
    return false;
}

void TailFollower::toLatest()
{
    m_following = true;
    m_scrollToEnd();
}

} // namespace Nembra
